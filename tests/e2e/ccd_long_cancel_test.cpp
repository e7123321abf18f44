// A long exposure that a CCD frame read waits out, through the exports, with the application
// busy on another thread meanwhile. HAZEL's read starts at the begin and waits the whole exposure
// in the camera's pipe (it claims no exposure control, so no countdown runs first) while the
// application steps the cooler and cancels. The A-series getter waits out its camera's countdown
// when the application's countdown does not run (a cancel ended it) while the camera is pulled.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <vector>

#include "e2e/ccd_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "platform/win32/win32.h"
#include "sim/sim_device.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// An hour of exposure is seven seconds here: time enough to cancel while the read waits, and a
// read that did not stop would have delivered the frame in the test's time.
constexpr double kClock = 500;
constexpr double kHourUs = 3600e6;
constexpr double kShortUs = 2e6;
constexpr uint32_t kX = 100, kY = 50, kW = 200, kH = 40;  // at 4x4

constexpr size_t kBytes = size_t{kW} * kH * 2;

class CcdLongCancel : public zv::test::CcdCamera {
 protected:
  // HAZEL on `clock`, the window set, and a single of `exposure_us` whose read waits in the pipe.
  std::future<CcdFrame> WaitingRead(double clock, double exposure_us) {
    Open("HAZEL", {}, clock);
    Window(4, kX, kY, kW, kH);
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, exposure_us), ZORVEX_SUCCESS);
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    auto read = ReadInBackground(kBytes);
    EXPECT_TRUE(ReadIsWaiting());
    return read;
  }
};

TEST_F(CcdLongCancel, TheCoolerStepsMeanwhileACancelEndsTheWaitAndTheNextSingleDelivers) {
  auto read = WaitingRead(kClock, kHourUs);
  ASSERT_FALSE(HasFatalFailure());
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
  const CcdFrame next = Single(kBytes);
  ASSERT_EQ(next.result, ZORVEX_SUCCESS);
  const std::vector<uint8_t> expected = zv::test::expected_region(model(), kX, kY, kW, kH, 16);
  EXPECT_TRUE(expected == next.bytes) << zv::test::first_difference(expected, next.bytes);
}

// The frame read waits for its first packet outside the camera's I/O lock; a raw read of the same
// pipe meanwhile would take the frame's first packet when the exposure ends. On a slower clock: the
// raw read is asked while the exposure runs (a transfer waits at most a minute), and the exposure
// lasts seconds of real time, so a test thread that waits long for a core still finds the read
// waiting.
TEST_F(CcdLongCancel, ARawReadOfTheFramesPipeWhileTheReadWaitsIsRefusedAndTheFrameComesWhole) {
  constexpr double kExposureUs = 240e6;
  constexpr uint32_t kRawWaitMs = 59000;
  auto read = WaitingRead(50, kExposureUs);
  ASSERT_FALSE(HasFatalFailure());
  zv::test::LogCapture log(64, "ZORVEXReadUSB_SYNC|endpoint 0x82 is reading a frame, refused");
  std::vector<uint8_t> raw(kBytes);
  EXPECT_EQ(ZORVEXReadUSB_SYNC(handle_, 0x82, static_cast<uint32_t>(raw.size()), raw.data(), kRawWaitMs), 0u);
  EXPECT_TRUE(log.seen());
  ASSERT_TRUE(zv::test::ready_within(read));
  const CcdFrame f = read.get();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  const std::vector<uint8_t> expected = zv::test::expected_region(model(), kX, kY, kW, kH, 16);
  EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
}

TEST_F(CcdLongCancel, AnUnplugEndsTheAseriesGettersWaitForTheExposure) {
  ASSERT_NO_FATAL_FAILURE(Open("BERYLA", {}, kClock));
  ASSERT_NO_FATAL_FAILURE(Window(2, 10, 20, 100, 50));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kHourUs), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  // The camera reads out what the cancelled exposure gathered. Once all of it has left and the
  // library's reader waits for more, it has reached the host before the next begin (the host
  // serves its transfers one after another): data on its way at the begin would be the host's
  // next frame.
  ASSERT_TRUE(zv::test::wait_until([&] { return !model().readout().pending() && device_->bulk_data_waits(); }))
      << "the cancelled exposure's readout did not reach the host";
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  zv::test::LogCapture log(64, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|GetSingleFrame start");
  auto read = ReadInBackground(size_t{100} * 50 * 2);
  ASSERT_TRUE(zv::test::wait_until([&] { return log.seen(); })) << "the frame call did not reach the camera";
  const uint32_t unplugged = timeGetTime();
  device_->unplug();
  ASSERT_TRUE(zv::test::ready_within(read));
  EXPECT_LT(zv::test::library_ms_since(unplugged), kHourUs / 1000 / 2) << "the getter waited for the countdown";
  const CcdFrame f = read.get();
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  EXPECT_TRUE(f.untouched());
}

}  // namespace
