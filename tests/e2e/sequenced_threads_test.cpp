// The sequenced cameras with the application's threads and the camera's unplug at once (run
// under the address and thread sanitizers): a window change on the application's thread while
// a callback worker of the started library, or a thread of the application, reads live frames,
// and an unplug during a DDR read and during a live stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/sequenced_api_rig.h"
#include "platform/usb/usb_backend.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/ddr_memory.h"
#include "sim/sensor_identities.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::test::Event;
using zv::test::Events;
using zv::test::wait_until;

// The reader's restart on a changed output format, as the live frame's UpdateParameters logs it.
constexpr const char* kReaderRestart = "oldchipoutputsizex != chipoutputsizex";

class SequencedThreads : public zv::test::SequencedApiRig {
 protected:
  std::future<uint32_t> ReadSingleAsync() {
    return std::async(std::launch::async, [this] {
      return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data());
    });
  }
};

// Every frame the reading thread gets is, byte for byte, a streamed frame's region of the size it
// reports: the window before the change or the one after it.
TEST_F(SequencedThreads, AWindowChangeWhileAnotherThreadReadsLiveFrames) {
  zv::test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Open("MIMOSAC"));
  const zv::test::SequencedModel& m = zv::test::sequenced_model("MIMOSAC");
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 96), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  const size_t restarts_before = zv::test::CountLines(log, kReaderRestart);

  std::atomic<bool> done{false};
  std::atomic<int> small{0}, large{0}, wrong{0};
  std::thread reader([&] {
    while (!done) {
      if (GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()) != ZORVEX_SUCCESS) continue;
      const bool is_small = w_ == 320 && h_ == 96, is_large = w_ == 640 && h_ == 160;
      if ((!is_small && !is_large) || !IsRegionOfALiveFrame(m.stream_left, m.stream_top, w_, h_)) {
        ++wrong;
        continue;
      }
      ++(is_small ? small : large);
    }
  });
  EXPECT_TRUE(wait_until([&] { return small.load() >= 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 160), ZORVEX_SUCCESS);
  EXPECT_TRUE(wait_until([&] { return large.load() >= 3; }, std::chrono::seconds(30)));
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(zv::test::CountLines(log, kReaderRestart) - restarts_before, 1u);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// MIMOSA in live mode on a started library whose callback workers read the frames (mode 1).
class SequencedCallbacks : public zv::test::ClockTest {
 protected:
  void SetUp() override {
    set_scale(10);
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    device_ = zv::sim::make_sensor_camera("MIMOSAC");
    device_->plug();
    Events::Register(1);
    SetZORVEXAutoDetectCamera(0);
    ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
    ASSERT_EQ(ScanZORVEX(), 1u);
    char id[64] = {};
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    buffer_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }
  void TearDown() override {
    ZORVEXQuit();
    EXPECT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0 && !zv::HotPlugThreadRunning(); }));
    for (uint32_t i = 0; i < kDeviceRecords; ++i)
      if (cydev[i].handle != 0 || cydev[i].camera != nullptr) ReleaseZORVEXResourceOne(static_cast<int32_t>(i));
    zv::usb::UsbBus::instance().detach_all();
    ClockTest::TearDown();
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
  zv::test::FrameBuffer buffer_;
};

// Every live frame the worker delivers has the size of the window before the change or after it,
// none of the earlier size once one of the later came, and the reader restarts once for it.
TEST_F(SequencedCallbacks, AWindowChangeWhileTheWorkerReadsLiveFrames) {
  zv::test::LogCapture log;
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 96), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.data()), ZORVEX_ERROR) << "posted";
  ASSERT_TRUE(Events::NextLiveFrameOf(320, 96, 16u, std::chrono::seconds(30)));
  const size_t restarts_before = zv::test::CountLines(log, kReaderRestart);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 160), ZORVEX_SUCCESS);
  ASSERT_TRUE(Events::NextLiveFrameOf(640, 160, 16u, std::chrono::seconds(30)));
  ASSERT_TRUE(Events::NextLiveFrameOf(640, 160, 16u, std::chrono::seconds(30)));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(zv::test::CountLines(log, kReaderRestart) - restarts_before, 1u);

  bool later_seen = false;
  for (const Event& e : Events::All()) {
    if (e.event != ZORVEX_EVENT_LIVE || e.param != ZORVEX_LIVE_FRAME) continue;
    const bool earlier = e.frame.w == 320 && e.frame.h == 96, later = e.frame.w == 640 && e.frame.h == 160;
    EXPECT_TRUE(earlier || later) << e.frame.w << " x " << e.frame.h;
    EXPECT_FALSE(earlier && later_seen) << "a frame of the earlier window after one of the later";
    EXPECT_EQ(e.frame.bpp, 16u);
    later_seen = later_seen || later;
  }
}

TEST_F(SequencedThreads, AnUnplugDuringADdrReadIsAnError) {
  ASSERT_NO_FATAL_FAILURE(Open("ACACIAC"));
  // The capture never fills the memory: the read waits for it until the unplug.
  camera().usb3().set_ddr_capture([](zv::sim::DdrMemory&, uint32_t) {});
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadSingleAsync();
  // The read has begun: it waits for the memory to fill.
  ASSERT_TRUE(wait_until([&] { return library_camera().singleframestatus.load() >= 2; }));
  // The read ends at the latest when its fill wait runs out (the exposure and a minute's margin).
  set_scale(100);
  device_->unplug();
  ASSERT_TRUE(zv::test::ends_in_time(read));
  EXPECT_EQ(read.get(), ZORVEX_ERROR);
}

TEST_F(SequencedThreads, AnUnplugDuringALiveStream) {
  ASSERT_NO_FATAL_FAILURE(Open("WALNUTC"));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 96), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  ExpectUnplugEndsLiveReading();
}

}  // namespace
