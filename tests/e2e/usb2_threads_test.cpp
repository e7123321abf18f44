// The USB2 cameras with more than one thread at them (run under the thread sanitizer): WREN's
// reader restarted at every window while a callback worker reads live frames, cancel, stop and
// begin in quick succession beside a reading thread (MARTIN_C restarting at new windows too),
// EGRET timing every exposure in the firmware, and an unplug under a live stream.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "e2e/usb2_rig.h"
#include "support/frame_buffer.h"
#include "support/library_run.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Events;
using zv::test::wait_until;

class Usb2CallbackStream : public zv::test::LibraryRun {
 protected:
  static bool FrameOf(uint32_t w, uint32_t h) { return Events::NextLiveFrameOf(w, h, {}, std::chrono::seconds(10)); }
  // The model found and opened, streaming a w x h window in callback mode, its first frame come.
  uint64_t StreamToTheWorker(const char* name, double frame_interval_ms, uint32_t w, uint32_t h) {
    Start(false);
    UseLibraryDiscovery();
    auto device = Plug(zv::sim::make_usb2_camera(name));
    model_ = &static_cast<zv::sim::Usb2CmosModel&>(*device->model());
    model_->set_frame_interval_ms(frame_interval_ms);
    const uint64_t handle = zv::test::open_only_camera(ScanZORVEX);
    if (handle == 0) return 0;
    EXPECT_EQ(SetZORVEXStreamMode(handle, 1), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXResolution(handle, 0, 0, w, h), ZORVEX_SUCCESS);
    buffer_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle));
    EXPECT_EQ(BeginZORVEXLive(handle), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXLiveFrame(handle, &w_, &h_, &bpp_, &channels_, buffer_.data()), ZORVEX_ERROR);  // to the worker
    EXPECT_TRUE(FrameOf(w, h));
    return handle;
  }
  zv::sim::Usb2CmosModel* model_ = nullptr;
  // The worker writes each frame here (and its report) until the camera closes.
  zv::test::FrameBuffer buffer_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(Usb2CallbackStream, WrensReaderRestartsAtEveryWindowWhileTheWorkerReads) {
  const uint64_t handle = StreamToTheWorker("WREN", 100, 640, 480);
  ASSERT_NE(handle, 0u);

  // Every window restarts the reader; the worker reads on meanwhile.
  std::atomic<int> refused{0};
  std::thread setter([&] {
    for (uint32_t i = 0; i < 12; ++i) {
      const uint32_t width = i % 3 == 0 ? 320 : 512, height = i % 3 == 0 ? 240 : 384;
      if (SetZORVEXResolution(handle, 8 * i, 4 * i, width, height) != ZORVEX_SUCCESS) ++refused;
    }
    if (SetZORVEXResolution(handle, 0, 0, 256, 200) != ZORVEX_SUCCESS) ++refused;
  });
  setter.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(FrameOf(256, 200)) << "no frame of the last window";
  EXPECT_EQ(model_->window().width, 256u);
  EXPECT_EQ(StopZORVEXLive(handle), ZORVEX_SUCCESS);
  EXPECT_EQ(CloseZORVEX(handle), ZORVEX_SUCCESS);
}

// A thread that reads live frames until it is stopped, counting those that came.
class LiveReader {
 public:
  explicit LiveReader(uint64_t handle)
      : thread_([this, handle] {
          zv::test::FrameBuffer buffer(GetZORVEXMemLength(handle));
          uint32_t w = 0, h = 0, bpp = 0, ch = 0;
          while (!done_)
            if (GetZORVEXLiveFrame(handle, &w, &h, &bpp, &ch, buffer.data()) == ZORVEX_SUCCESS) ++frames_;
        }) {}
  ~LiveReader() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int frames() const { return frames_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

class Usb2Threads : public zv::test::Usb2Camera {};

class Usb2ThreadsByModel : public zv::test::Usb2Camera, public ::testing::WithParamInterface<const char*> {};

// Between the changes the window alternates: SISKIN_M takes a new size into the stream at the
// next begin, MARTIN_C at the next single exposure after it.
TEST_P(Usb2ThreadsByModel, CancelStopAndBeginInQuickSuccessionBesideAReader) {
  Open(GetParam(), 25);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  LiveReader reader(handle_);
  for (uint32_t i = 0; i < 10; ++i) {
    BeginZORVEXLive(handle_);
    CancelZORVEXExposing(handle_);
    ExpZORVEXSingleFrame(handle_);
    StopZORVEXLive(handle_);
    BeginZORVEXLive(handle_);
    const uint32_t width = i % 2 == 0 ? 640 : 320, height = i % 2 == 0 ? 480 : 240;
    ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, width, height), ZORVEX_SUCCESS);
    ExpZORVEXSingleFrame(handle_);
    if (i % 3 == 2) wait_until([&, seen = reader.frames()] { return reader.frames() > seen; });
    CancelZORVEXExposingAndReadout(handle_);
  }
  reader.stop();
  EXPECT_GT(reader.frames(), 0) << "live frames came between the changes";
  // The camera still delivers a whole single frame of the last window.
  const auto f = Single();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 320u);
  EXPECT_EQ(f.h, 240u);
}

INSTANTIATE_TEST_SUITE_P(Models, Usb2ThreadsByModel, ::testing::Values("SISKIN_M", "MARTIN_C"));

// The depth chooser and the window read the stream and guide modes under the settings lock; the
// mode setters store them under it too.
TEST_F(Usb2Threads, StreamAndGuideModeChangesBesideTheDepthAndWindowReaders) {
  Open("SISKIN_C", 25);
  std::atomic<bool> done{false};
  std::thread modes([&] {
    for (int i = 0; i < 40; ++i) {
      SetZORVEXStreamMode(handle_, static_cast<uint8_t>(i % 2));
      SetZORVEXParam(handle_, CONTROL_GUIDEMODE, (i / 2) % 2);
    }
    done = true;
  });
  int rounds = 0;
  while (!done) {
    EXPECT_EQ(SetZORVEXBitsMode(handle_, rounds % 2 == 0 ? 16 : 8), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 320 + 8 * (rounds % 4), 240), ZORVEX_SUCCESS);
    ++rounds;
  }
  modes.join();
  EXPECT_GT(rounds, 0);
}

class Usb2Unplug : public zv::test::Usb2Camera, public ::testing::WithParamInterface<const char*> {};

// WREN restarts its reader at every window; LARK_C's reader is started by its pending settings.
TEST_P(Usb2Unplug, AnUnplugUnderALiveStreamEndsTheFramesAndTheCameraCloses) {
  Open(GetParam(), 10);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  LiveReader reader(handle_);
  ASSERT_TRUE(wait_until([&] { return reader.frames() >= 3; }));
  device_->unplug();
  reader.stop();
  // What was queued, or still in the reader's hands, may come; then the frames end for good.
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  zv::test::FrameBuffer buffer(GetZORVEXMemLength(handle_));
  int delivered = 0, misses_in_a_row = 0;
  while (delivered < 200 && misses_in_a_row < 3) {
    if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &ch, buffer.data()) == ZORVEX_SUCCESS) {
      ++delivered;
      misses_in_a_row = 0;
    } else {
      ++misses_in_a_row;
    }
  }
  EXPECT_LT(delivered, 200);
  StopZORVEXLive(handle_);
  CloseZORVEX(handle_);
  handle_ = 0;
}

INSTANTIATE_TEST_SUITE_P(Models, Usb2Unplug, ::testing::Values("WREN", "LARK_C"));

// LARK's settings reach the sensor from the frame reader's thread (its pending-settings step)
// while the application's thread changes them: the shadow table lives under the settings lock,
// and a new window restarts the reader from the worker.
// A suite of its own: the library's process-wide state of a callback run is that of one case.
class Usb2LarkCallbackStream : public Usb2CallbackStream {};

TEST_F(Usb2LarkCallbackStream, SettingsChangeWhileTheWorkerReadsAndTheLastWindowComes) {
  const uint64_t handle = StreamToTheWorker("LARK_M", 50, 640, 480);
  ASSERT_NE(handle, 0u);

  std::atomic<int> refused{0};
  std::thread setter([&] {
    for (uint32_t i = 0; i < 12; ++i) {
      if (SetZORVEXParam(handle, CONTROL_GAIN, 1 + i * 2) != ZORVEX_SUCCESS) ++refused;
      if (SetZORVEXParam(handle, CONTROL_EXPOSETIME, 1000 + 500 * i) != ZORVEX_SUCCESS) ++refused;
      const uint32_t width = i % 3 == 0 ? 320 : 800, height = i % 3 == 0 ? 240 : 600;
      if (SetZORVEXResolution(handle, 8 * i, 4 * i, width, height) != ZORVEX_SUCCESS) ++refused;
    }
    if (SetZORVEXResolution(handle, 1000, 0, 200, 100) != ZORVEX_SUCCESS) ++refused;
  });
  setter.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(FrameOf(200, 100)) << "no frame of the last window";
  EXPECT_EQ(model_->window().width, 320u) << "the smallest sensor window that holds it";
  EXPECT_EQ(StopZORVEXLive(handle), ZORVEX_SUCCESS);
  EXPECT_EQ(CloseZORVEX(handle), ZORVEX_SUCCESS);
}

// EGRET's exposures go to the firmware timer while the line length reads 0, beside a reader.
TEST_F(Usb2Threads, EgretWithALineLengthReadingZeroTimesEveryExposureInTheFirmware) {
  Open("EGRET", 25);
  model().answer_reads(0x300C, 0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  LiveReader reader(handle_);
  for (const double us : {20000.0, 1000.0, 0.0, 3e6, 50000.0}) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
    ASSERT_FALSE(model().timer_requests().empty());
    EXPECT_EQ(model().timer_requests().back().ms, static_cast<uint32_t>(us / 1000)) << us;
  }
  EXPECT_TRUE(wait_until([&] { return reader.frames() >= 2; }));
  reader.stop();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
