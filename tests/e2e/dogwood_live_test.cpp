// DOGWOOD live frames through the exports: the window streamed and delivered, and a setter
// changing the depth and the window while another thread reads frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "e2e/dogwood_rig.h"
#include "sim/pattern.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

// Reads live frames on a thread of its own until stopped, counting those delivered.
class LiveReader {
 public:
  LiveReader(uint64_t handle, size_t bytes)
      : thread_([this, handle, bytes] {
          zv::test::FrameBuffer frame(bytes);
          uint32_t w = 0, h = 0, bpp = 0, channels = 0;
          while (!done_)
            if (GetZORVEXLiveFrame(handle, &w, &h, &bpp, &channels, frame.data()) == ZORVEX_SUCCESS) ++delivered_;
        }) {}
  ~LiveReader() { stop(); }
  // Whether `more` frames are delivered after this call, within the bound (generous: the
  // sanitizers on a loaded machine move frames slowly).
  bool delivers(int more) {
    const int before = delivered_.load();
    return zv::test::wait_until([&] { return delivered_.load() >= before + more; }, std::chrono::seconds(20));
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> delivered_{0};
  std::thread thread_;
};

class DogwoodLive : public zv::test::DogwoodCamera {
 protected:
  void StartLive(uint32_t bits, uint32_t width, uint32_t height, bool super_speed = true) {
    ASSERT_NO_FATAL_FAILURE(Open("DOGWOODC", 50, super_speed));
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, height), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }
  // A live frame of `width` x `height` within the bound.
  bool Frame(uint32_t width, uint32_t height) {
    return zv::test::wait_until([&] {
      return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS &&
             w_ == width && h_ == height;
    });
  }
  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

class DogwoodLiveLink : public DogwoodLive, public ::testing::WithParamInterface<bool> {};

TEST_P(DogwoodLiveLink, StreamsTheWindowAndDeliversIt) {
  StartLive(8, 640, 480, GetParam());
  // The line holds the readout, the traffic and the DDR: USB3 5736 / 7.8 + 30 x 80 + 240; the
  // slower link adds 5722 + 960 clocks.
  EXPECT_EQ(model().state().hmax, GetParam() ? 3375u : 9817u);
  ASSERT_TRUE(Frame(640, 480));
  EXPECT_EQ(bpp_, 8u);
  EXPECT_EQ(model().state().frame_height, 480u + 18u);
  // 96 columns and 18 rows into the streamed frame; one frame's pattern throughout.
  uint64_t n = 0;
  while (n < 256 && zv::sim::pattern8(96, 18, n) != out_[0]) ++n;
  ASSERT_LT(n, 256u);
  for (uint32_t r = 0; r < 480; r += 7)
    for (uint32_t c = 0; c < 640; c += 5)
      ASSERT_EQ(out_[size_t{r} * 640 + c], zv::sim::pattern8(96 + c, 18 + r, n)) << c << "," << r;
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Links, DogwoodLiveLink, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SuperSpeed" : "HighSpeed"; });

TEST_F(DogwoodLive, DepthAndWindowChangesWhileAnotherThreadReads) {
  StartLive(8, 640, 480);
  ASSERT_TRUE(Frame(640, 480));
  LiveReader reader(handle_, out_.size());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(SetZORVEXBitsMode(handle_, i % 2 == 0 ? 16 : 8), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, i % 3 == 0 ? 240 : 480), ZORVEX_SUCCESS);
    // The reader gets frames of the new settings before the next change.
    EXPECT_TRUE(reader.delivers(2)) << i;
  }
  reader.stop();
  // The last settings: 8 bits, 480 lines.
  ASSERT_TRUE(Frame(640, 480));
  EXPECT_EQ(bpp_, 8u);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// Automatic exposure steps the gain and exposure from the reader's thread while the application
// switches it and sets both itself: every value each side reads and writes is the camera's own.
TEST_F(DogwoodLive, AutomaticExposureWhileTheApplicationSetsGainAndExposure) {
  StartLive(8, 640, 480);
  // Metering the whole picture, stepping the gain (the exposure, and so the frame rate, stays).
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 2), ZORVEX_SUCCESS);
  ASSERT_TRUE(Frame(640, 480));
  LiveReader reader(handle_, out_.size());
  for (int i = 0; i < 6; ++i) {
    SetZORVEXParam(handle_, CONTROL_GAIN, 10 + i);
    SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000 + 1000 * i);
    SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, i % 3 == 2 ? 0 : 2);
    EXPECT_TRUE(reader.delivers(1)) << i;
  }
  reader.stop();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
