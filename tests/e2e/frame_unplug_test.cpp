// Cameras unplugged in the middle of a frame read through the exports: a callback live stream,
// and a single exposure read directly or by the single worker. The removal waits for the read,
// the read ends at its next attempt rather than at its time limit, and the camera is freed only
// then; the sanitizer builds watch for use after free and races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/device_table.h"
#include "support/library_run.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Event;
using zv::test::Events;
using zv::test::ProbedCamera;
using zv::test::wait_until;

constexpr uint16_t kProduct = 0xC179;

class UnplugUnderFrames : public zv::test::LibraryRun {
 protected:
  // A camera plugged in, added by hot plug and opened through the exports.
  void PlugAndOpen() {
    Start();
    device_ = Plug(zv::test::CyUsbSpec(kProduct, 0x5A));
    const int32_t r = WaitAdded();
    ASSERT_GE(r, 0);
    index_ = static_cast<uint32_t>(r);
    char id[32];
    ASSERT_EQ(GetZORVEXId(index_, id), ZORVEX_SUCCESS);
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
    camera_ = dynamic_cast<ProbedCamera*>(zv::RecordCamera(index_));
    ASSERT_NE(camera_, nullptr);
  }
  // Unplugs the camera and waits until its record is empty and the camera deleted.
  void UnplugAndWaitRemoved() {
    device_->unplug();
    ASSERT_TRUE(wait_until([] { return numdev == 0; }));
    EXPECT_TRUE(wait_until([] { return ProbedCamera::alive() == 0; }));
    EXPECT_EQ(cydev[index_].handle, 0u);
    EXPECT_FALSE(zv::FrameReadRunning(cydev[index_]));
    // The removal dropped the request before the camera went: no worker found it camera-less.
    EXPECT_EQ(Events::Count(ZORVEX_EVENT_NOCAMERA), 0u);
  }
  size_t Count(uint32_t event, uint64_t code) const {
    const uint64_t h = handle_;
    return Events::Count([=](const Event& e) { return e.handle == h && e.event == event && e.param == code; });
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  uint32_t index_ = 0;
  uint64_t handle_ = 0;
  ProbedCamera* camera_ = nullptr;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64);
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(UnplugUnderFrames, CallbackLiveStream) {
  PlugAndOpen();
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data()), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 5; }));
  UnplugAndWaitRemoved();
  const size_t delivered = Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME);
  ASSERT_TRUE(WaitRounds(1));
  EXPECT_EQ(Count(ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME), delivered);
}

// A single exposure whose frame never comes, read by the application's thread or, in callback
// mode, by the single worker.
class UnplugUnderSingleExposure : public UnplugUnderFrames, public ::testing::WithParamInterface<bool> {};

TEST_P(UnplugUnderSingleExposure, ReadEndsWithTheCamera) {
  const bool callback_mode = GetParam();
  PlugAndOpen();
  if (!callback_mode) Events::Register(0);  // events only; frames are read directly
  camera_->singleResult = -1;
  std::atomic<bool> returned{false};
  uint32_t ret = 0;
  std::thread reader([&] {
    ret = GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data());
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return cydev[index_].singleReading.load(); }));
  UnplugAndWaitRemoved();
  ASSERT_TRUE(wait_until([&] { return returned.load(); }));
  reader.join();
  EXPECT_EQ(ret, ZORVEX_ERROR);
  EXPECT_EQ(Count(ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_TIMEOUT), 0u);  // ended by the removal
}

INSTANTIATE_TEST_SUITE_P(Readers, UnplugUnderSingleExposure, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Worker" : "Application"; });

}  // namespace
