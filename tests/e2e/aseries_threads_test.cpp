// The A-series across threads, end to end: a cancel with readout while the reader hunts ends in its
// bound, an abandoned read leaves the host cooler working, the countdown and the cooler steps run
// beside a frame read, and a close or an unplug during a counted exposure joins the countdown.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "cameras/ccd/zorabase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sim/sim_device.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// An exposure runs: the camera reads on the running stream (ZORVEX_READ_DIRECTLY) or started it.
bool AseriesThreadBegins(uint32_t result) { return result == ZORVEX_SUCCESS || result == ZORVEX_READ_DIRECTLY; }

class AseriesThreads : public zv::test::CcdCamera {
 protected:
  ZORABASE& camera() const { return dynamic_cast<ZORABASE&>(*cydev[0].camera); }
  void LongExposure(double us) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
    ASSERT_TRUE(AseriesThreadBegins(ExpZORVEXSingleFrame(handle_)));
  }
};

// The reader hunts for the next frame while the camera exposes; the cancel stops waiting at once.
TEST_F(AseriesThreads, CancelWithReadoutWhileTheReaderHuntsEndsInItsBound) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 64, 64));
  ASSERT_NO_FATAL_FAILURE(LongExposure(20'000'000));
  auto read = ReadInBackground(64 * 64 * 2);
  auto cancel = std::async(std::launch::async, [h = handle_] { return CancelZORVEXExposingAndReadout(h); });
  ASSERT_TRUE(zv::test::ends_in_time(cancel));
  EXPECT_EQ(cancel.get(), ZORVEX_SUCCESS);
  ASSERT_TRUE(zv::test::ready_within(read));
}

// A read given up by a cancel clears the readout mark: COREGYPSUM's manual PWM goes out again.
// The camera sends no frame, so that the read stays marked, hunting, until the cancel.
TEST_F(AseriesThreads, AbandonedReadLeavesTheCoolerWorking) {
  ASSERT_NO_FATAL_FAILURE(Open("COREGYPSUM"));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 64, 64));
  for (const zv::usb::EndpointInfo& e : device_->endpoints())
    if (e.is_in() && e.type == zv::usb::EndpointType::Bulk) device_->set_silent(e.address, true);
  ASSERT_NO_FATAL_FAILURE(LongExposure(30'000'000));
  auto read = ReadInBackground(64 * 64 * 2);
  ASSERT_TRUE(zv::test::wait_until([&] { return camera().isReadoutData == 1; }));
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 100), static_cast<uint32_t>(ZORVEX_ERROR));
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(zv::test::ready_within(read));
  EXPECT_EQ(camera().isReadoutData, 0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 100), ZORVEX_SUCCESS);
}

// A counted exposure is read byte-exact while another thread steps the host cooler.
TEST_F(AseriesThreads, CountdownAndCoolerStepsBesideAFrameRead) {
  ASSERT_NO_FATAL_FAILURE(Open("POPLAR", {}, 50));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 128, 64));
  std::atomic<bool> stop{false};
  std::thread cooler([&] {
    while (!stop) SetZORVEXParam(handle_, CONTROL_COOLER, -10);
  });
  zv::test::LogCapture countdown(0, "POPLAR|ThreadCountExposureTimeStart|Thread created successfully");
  ASSERT_NO_FATAL_FAILURE(LongExposure(3'500'000));
  EXPECT_TRUE(countdown.seen()) << "the exposure was not counted down";
  auto read = ReadInBackground(128 * 64 * 2);
  const bool ended = zv::test::ready_within(read);
  stop = true;
  cooler.join();
  ASSERT_TRUE(ended);
  const CcdFrame f = read.get();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  // POPLAR reads no lines above its window.
  EXPECT_EQ(zv::test::first_difference(zv::test::expected_region(model(), 0, 0, 128, 64, 16), f.bytes), "equal");
}

TEST_F(AseriesThreads, CloseDuringACountedExposureJoinsTheCountdown) {
  ASSERT_NO_FATAL_FAILURE(Open("LAZULIA"));
  ASSERT_NO_FATAL_FAILURE(LongExposure(600'000'000));
  ASSERT_TRUE(camera().countdown_running());
  auto closed = std::async(std::launch::async, [h = handle_] { return CloseZORVEX(h); });
  ASSERT_TRUE(zv::test::ends_in_time(closed));
  handle_ = 0;
}

TEST_F(AseriesThreads, UnplugDuringACountedExposureJoinsTheCountdown) {
  ASSERT_NO_FATAL_FAILURE(Open("BERYLA"));
  ASSERT_NO_FATAL_FAILURE(LongExposure(600'000'000));
  ASSERT_TRUE(camera().countdown_running());
  device_->unplug();
  // The camera of the pulled device goes with the close; its countdown is joined first.
  auto closed = std::async(std::launch::async, [h = handle_] { return CloseZORVEX(h); });
  ASSERT_TRUE(zv::test::ends_in_time(closed));
  handle_ = 0;
}

}  // namespace
