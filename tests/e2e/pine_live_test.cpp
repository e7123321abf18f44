// PINE's live stream: without a window call after InitZORVEX its frames are the whole sensor; and
// under a second thread: frames are read on one thread while another sets the gain and moves the
// region; the layer restarts the reader for the new row window and the frames that follow carry
// the new region's sensor rows, pixel for pixel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

constexpr std::chrono::seconds kPineFrameBound{90};

struct PineRegion {
  uint32_t x, y, w, h;
};

class PineLive : public LowLevelCameraTest {
 protected:
  // The frame holds the region's image: row j, column i is the sensor's column x + 8 + i of row
  // y + 12 + j (the live frame's rows start at sensor row y, the trim rows first) for one frame
  // number.
  bool holds(const zv::test::FrameBuffer& frame, const PineRegion& r) const {
    const auto& sim = model();
    for (uint32_t n = 0; n < 1024; ++n) {
      if (frame[0] != sim.sensor_value(r.x + 8, r.y + 12, n, 8)) continue;
      bool all = true;
      for (uint32_t j = 0; j < r.h && all; ++j)
        for (uint32_t i = 0; i < r.w && all; ++i)
          all = frame[size_t{j} * r.w + i] == sim.sensor_value(r.x + 8 + i, r.y + 12 + j, n, 8);
      if (all) return true;
    }
    return false;
  }
};

// After InitZORVEX in stream mode with no window asked, live view delivers the whole sensor: the
// image's 2456 x 2068 pixels, 8 columns in and 12 rows down in what the camera reads.
TEST_F(PineLive, WithoutAWindowCallLiveViewDeliversTheWholeSensor) {
  constexpr PineRegion kWhole{0, 0, 2456, 2068};
  ASSERT_NO_FATAL_FAILURE(Open("PINE", 1, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  EXPECT_TRUE(zv::test::wait_until(
      [&] { return GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data()) == ZORVEX_SUCCESS; },
      kPineFrameBound));
  EXPECT_EQ((std::vector<uint32_t>{w, h, bpp}), (std::vector<uint32_t>{kWhole.w, kWhole.h, 8}));
  EXPECT_TRUE(holds(frame, kWhole)) << "not the whole sensor's image";
  StopZORVEXLive(handle_);
}

TEST_F(PineLive, ARegionChangedOnAnotherThreadMovesTheRowWindowAndTheFramesFollow) {
  constexpr PineRegion kFirst{0, 0, 400, 200}, kSecond{100, 300, 320, 160};
  // Real time: the reader's transfers, not the clock, pace a sanitizer build.
  ASSERT_NO_FATAL_FAILURE(Open("PINE", 0, 1));
  ASSERT_EQ(SetZORVEXResolution(handle_, kFirst.x, kFirst.y, kFirst.w, kFirst.h), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  const size_t length = GetZORVEXMemLength(handle_);

  std::atomic<bool> done{false};
  std::atomic<int> first_frames{0}, second_frames{0}, wrong{0};
  std::thread reader([&] {
    zv::test::FrameBuffer frame(length);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    while (!done) {
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data()) != ZORVEX_SUCCESS) continue;
      const bool first = w == kFirst.w && h == kFirst.h;
      const bool second = w == kSecond.w && h == kSecond.h;
      if (bpp != 8 || !(first || second) || !holds(frame, first ? kFirst : kSecond)) ++wrong;
      ++(first ? first_frames : second_frames);
    }
  });
  EXPECT_TRUE(zv::test::wait_until([&] { return first_frames.load() >= 2; }, kPineFrameBound));
  std::thread gain([&] {
    for (int g = 100; g < 140; ++g) SetZORVEXParam(handle_, CONTROL_GAIN, g);
  });
  ASSERT_EQ(SetZORVEXResolution(handle_, kSecond.x, kSecond.y, kSecond.w, kSecond.h), ZORVEX_SUCCESS);
  gain.join();
  EXPECT_TRUE(zv::test::wait_until([&] { return second_frames.load() >= 2; }, kPineFrameBound));
  done = true;
  reader.join();
  StopZORVEXLive(handle_);
  EXPECT_EQ(wrong.load(), 0);
  const auto windows = model().commands_of(0xA2);
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.back().args, (std::vector<uint32_t>{0, 0, 0, 172, 300}));
  EXPECT_EQ(model().commands_of(0xA4).back().args, (std::vector<uint32_t>{139, 64, 0, 64, 0, 64}));
}

}  // namespace
