// The generic USB3 camera in callback mode: a live stream of frame events until the stop, and a
// camera unplugged under a callback stream and under a single exposure (run under the address
// and thread sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "camera/zorbase.h"
#include "kitecommon_rig.h"
#include "sdk/device_table.h"
#include "support/clock_fixture.h"
#include "support/library_run.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Event;
using zv::test::Events;
using zv::test::wait_until;

class KiteCommonCallbacks : public zv::test::KiteCommonCamera {
 protected:
  // The camera found by hot plug's first scan, opened, at a small output size.
  void OpenFoundByHotPlug(zv::sim::Usb3ModelProfile sensor) {
    const uint32_t width = sensor.width, height = sensor.height;
    Plug(std::move(sensor));
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_NO_FATAL_FAILURE(OpenAndInit());
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, height), ZORVEX_SUCCESS);
  }
  size_t Count(uint32_t event, uint64_t code) const {
    const uint64_t h = handle_;
    return Events::Count([=](const Event& e) { return e.handle == h && e.event == event && e.param == code; });
  }
  // Unplugs the camera; hot plug empties its record and frees the camera.
  void UnplugAndWaitRemoved() {
    device_->unplug();
    ASSERT_TRUE(wait_until([] { return numdev == 0 && cydev[0].camera == nullptr; }));
    EXPECT_FALSE(zv::FrameReadRunning(cydev[0]));
  }

  zv::test::ScopedTimeScale fast_{10};
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4 << 20);
};

TEST_F(KiteCommonCallbacks, LiveStreamSendsFramesUntilTheStopThenItsEnd) {
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput({.width = 128, .height = 96, .stream_at_power_up = true}));
  Events::Register(1);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data()), ZORVEX_ERROR);  // posted
  ASSERT_TRUE(wait_until([&] { return Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 5; }));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_STOPPED) == 1; }));

  const std::vector<Event> all = Events::All();
  bool stopped = false;
  for (const Event& e : all) {
    if (e.handle != handle_ || e.event != ZORVEX_EVENT_LIVE) continue;
    EXPECT_FALSE(stopped) << "an event after the stop's";
    stopped = e.param == ZORVEX_LIVE_STOPPED;
    if (e.param != ZORVEX_LIVE_FRAME) continue;
    EXPECT_EQ(e.frame.w, 128u);
    EXPECT_EQ(e.frame.h, 96u);
    EXPECT_EQ(e.frame.bpp, 16u);
    EXPECT_EQ(e.frame.channels, 1u);
  }
  EXPECT_TRUE(stopped);
}

TEST_F(KiteCommonCallbacks, UnplugUnderACallbackLiveStream) {
  ASSERT_NO_FATAL_FAILURE(OpenFoundByHotPlug({.width = 128, .height = 96, .stream_at_power_up = true}));
  Events::Register(1);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data()), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 3; }));
  UnplugAndWaitRemoved();
  EXPECT_EQ(Events::Count(ZORVEX_EVENT_NOCAMERA), 0u);  // the request went with the camera
}

// A single exposure whose frame never comes, read by the application's thread or the worker.
class KiteCommonUnplugUnderSingle : public KiteCommonCallbacks, public ::testing::WithParamInterface<bool> {};

TEST_P(KiteCommonUnplugUnderSingle, TheReadEndsWithTheCamera) {
  const bool callback_mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenFoundByHotPlug({.width = 128, .height = 96}));
  model_->send_without_marker(zv::sim::StreamEngine::kEndless);  // no frame ever ends
  Events::Register(callback_mode ? 1 : 0);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  std::atomic<bool> returned{false};
  uint32_t ret = 0;
  std::thread reader([&] {
    ret = GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data());
    returned = true;
  });
  ASSERT_TRUE(wait_until([] { return cydev[0].singleReading.load(); }));
  UnplugAndWaitRemoved();
  ASSERT_TRUE(wait_until([&] { return returned.load(); }));
  reader.join();
  EXPECT_EQ(ret, ZORVEX_ERROR);
  EXPECT_EQ(Count(ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_TIMEOUT), 0u);  // ended by the removal
}

INSTANTIATE_TEST_SUITE_P(Readers, KiteCommonUnplugUnderSingle, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Worker" : "Application"; });

}  // namespace
