// A long exposure that a CCD frame read waits out, through the exports: the read waits in the
// camera's pipe on one thread while the application steps the cooler and then cancels on another.
// HAZEL's read starts at the begin and waits the whole exposure there (it claims no exposure
// control, so no countdown runs first).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "e2e/ccd_rig.h"
#include "platform/win32/win32.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// An hour of exposure is seven seconds here: time enough to cancel while the read waits, and a
// read that did not stop would have delivered the frame in the test's time.
constexpr double kClock = 500;
constexpr double kHourUs = 3600e6;
constexpr double kShortUs = 2e6;
constexpr uint32_t kX = 100, kY = 50, kW = 200, kH = 40;  // at 4x4

class CcdLongCancel : public zv::test::CcdCamera {};

TEST_F(CcdLongCancel, TheCoolerStepsMeanwhileACancelEndsTheWaitAndTheNextSingleDelivers) {
  ASSERT_NO_FATAL_FAILURE(Open("HAZEL", {}, kClock));
  ASSERT_NO_FATAL_FAILURE(Window(4, kX, kY, kW, kH));
  const size_t bytes = size_t{kW} * kH * 2;
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kHourUs), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadInBackground(bytes);
  ASSERT_TRUE(ReadIsWaiting());
  // The host cooler regulates meanwhile: its step does not wait for the hour to pass.
  const uint32_t step_start = timeGetTime();
  EXPECT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
  EXPECT_LT(zv::test::library_ms_since(step_start), kHourUs / 1000 / 4) << "the cooler step waited for the frame";
  EXPECT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(zv::test::ready_within(read));
  const CcdFrame cancelled = read.get();
  EXPECT_EQ(cancelled.result, ZORVEX_ERROR) << "the hour's frame was still waited for";
  EXPECT_TRUE(cancelled.untouched());

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kShortUs), ZORVEX_SUCCESS);
  const CcdFrame next = Single(bytes);
  ASSERT_EQ(next.result, ZORVEX_SUCCESS);
  const std::vector<uint8_t> expected = zv::test::expected_region(model(), kX, kY, kW, kH, 16);
  EXPECT_TRUE(expected == next.bytes) << zv::test::first_difference(expected, next.bytes);
}

}  // namespace
