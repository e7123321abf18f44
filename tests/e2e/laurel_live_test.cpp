// LAUREL's live row window through the exports: frames byte-exact against the simulated sensor
// (the camera's row pairs swapped back, the image 28 rows down and 48 in), also after a window of
// another height set while live, the region asked kept across InitZORVEX, refused depths that
// change nothing, and the automatic exposure and white balance stepping on the reading thread
// while a second thread sets the gain and moves the region.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;

constexpr std::chrono::seconds kLaurelFrameBound{90};
constexpr uint32_t kLaurelLiveSize = 1000;

class LaurelLive : public zv::test::LowLevelCameraTest {
 protected:
  // The white-balance step's OpenCV calls stay on the reading thread (the worker pool is not built
  // for the thread sanitizer).
  LaurelLive() { cv::setNumThreads(0); }

  void StartLive(uint32_t y) {
    // Real time: the whole rows of a live frame move slowly under the sanitizers.
    ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1, 1));
    // A frame an exposure, paced for the sanitizers.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, y, kLaurelLiveSize, kLaurelLiveSize), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }
  bool Delivered() {
    return wait_until(
        [&] { return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS; },
        kLaurelFrameBound);
  }
  // The frame number whose sensor image the delivered region (from image row y, `height` rows, and
  // column x, `width` columns) is, if any: the pattern repeats every 64 frames under the mosaic's
  // bits.
  std::optional<uint32_t> frame_of_region(uint32_t y, uint32_t height = kLaurelLiveSize, uint32_t x = 0,
                                          uint32_t width = kLaurelLiveSize) const {
    const zv::sim::LowLevelModel& m = model().model();
    for (uint32_t n = 0; n < 64; ++n) {
      bool same = true;
      for (uint32_t r = 0; r < height && same; ++r)
        for (uint32_t c = 0; c < width && same; ++c)
          same = out_[size_t{r} * width + c] == model().sensor_value(m.trim_left + x + c, m.trim_top + y + r, n, 8);
      if (same) return n;
    }
    return std::nullopt;
  }
  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(LaurelLive, FramesAreTheSensorsRowsFromTheWindowsStart) {
  constexpr uint32_t kY = 300;
  StartLive(kY);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(w_, kLaurelLiveSize);
  EXPECT_EQ(h_, kLaurelLiveSize);
  EXPECT_EQ(bpp_, 8u);
  EXPECT_TRUE(frame_of_region(kY).has_value()) << "no frame of the sensor matches the delivered rows";
}

// The camera reads the new rows as soon as it is told them: the reader is set up again for the
// new height, and the frames that follow are the new window's rows without a new begin.
TEST_F(LaurelLive, ARegionOfAnotherHeightWhileLiveIsFollowedWithoutANewBegin) {
  constexpr uint32_t kY = 200, kHeight = 600;
  StartLive(0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, kY, kLaurelLiveSize, kHeight), ZORVEX_SUCCESS);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(w_, kLaurelLiveSize);
  EXPECT_EQ(h_, kHeight);
  EXPECT_TRUE(frame_of_region(kY, kHeight).has_value()) << "no frame of the sensor matches the delivered rows";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// InitZORVEX forgets what the camera was told, never what the application asked: the region set in
// stream mode is the live window after it, after a live stop and another InitZORVEX too. A
// single-frame start-up takes its whole sensor: stream regions count from another origin.
TEST_F(LaurelLive, TheRegionAskedInStreamModeStaysAcrossInitZORVEX) {
  constexpr uint32_t kX = 64, kY = 32, kWidth = 256, kHeight = 128;
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, kX, kY, kWidth, kHeight), ZORVEX_SUCCESS);
  out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  for (const char* when : {"after InitZORVEX", "after a live stop and another InitZORVEX"}) {
    SCOPED_TRACE(when);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    ASSERT_TRUE(Delivered());
    EXPECT_EQ((std::vector<uint32_t>{w_, h_, bpp_}), (std::vector<uint32_t>{kWidth, kHeight, 8}));
    EXPECT_TRUE(frame_of_region(kY, kHeight, kX, kWidth).has_value()) << "not the region's sensor rows";
    EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  }
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ((std::vector<uint32_t>{camera().camx, camera().camy}), (std::vector<uint32_t>{4212, 2850}));
}

// A depth the camera does not take changes nothing: after three refusals during live view the next
// frame delivered is the one after the last (none of the stream's frames is dropped), and the
// depth the stream runs with is still known, so asking for it again sends nothing.
TEST_F(LaurelLive, RefusedDepthsDuringLiveViewChangeNothing) {
  constexpr uint32_t kWidth = 256, kHeight = 128;
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_TRUE(Delivered());
  const std::optional<uint32_t> before = frame_of_region(0, kHeight, 0, kWidth);
  ASSERT_TRUE(before.has_value());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SetZORVEXBitsMode(handle_, 12), ZORVEX_ERROR);
  const size_t depths_sent = model().commands_of(0xA7).size();
  EXPECT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  EXPECT_EQ(model().commands_of(0xA7).size(), depths_sent) << "the depth the stream runs with was forgotten";
  ASSERT_TRUE(Delivered());
  const std::optional<uint32_t> after = frame_of_region(0, kHeight, 0, kWidth);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ((*after + 64 - *before) % 64, 1u) << "frames dropped after the refusals";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// At bins 2 a region that fits the live sensor (4164 wide) can run past the 4212-wide output once
// binned: it becomes the whole width, as on PINE, and frames come rather than being refused.
TEST_F(LaurelLive, ABinnedRegionPastTheOutputWidthBecomesTheWholeWidth) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 3000, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixstart, 0u);
  EXPECT_EQ(camera().roixsize, camera().chipoutputsizex);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(w_, 4212u / 2);
  EXPECT_EQ(h_, 100u);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// Automatic exposure and white balance step on the frames GetZORVEXLiveFrame delivers, while a
// second thread sets the gain and the region, moving it after each frame (same size: the reader
// goes on as it is).
TEST_F(LaurelLive, AutomaticExposureAndWhiteBalanceStepBesideASettingThread) {
  zv::test::LogCapture log;
  StartLive(0);
  ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOWB, 1), ZORVEX_SUCCESS);
  const uint8_t awb_frames = camera().awbcount;
  ASSERT_GT(awb_frames, 0);
  std::atomic<bool> done{false};
  std::atomic<int> settings{0};
  std::atomic<int> delivered{0};
  // The region moves once a frame delivered, and is set again where it stands in between: a move
  // drops every frame begun before it, so one on every call would leave none to deliver.
  std::thread setter([&] {
    for (uint32_t i = 0; !done; ++i) {
      SetZORVEXParam(handle_, CONTROL_GAIN, 10 + i % 50);
      SetZORVEXResolution(handle_, 0, (delivered.load() % 2) * 100, kLaurelLiveSize, kLaurelLiveSize);
      ++settings;
      std::this_thread::yield();
    }
  });
  const bool stepped = wait_until([&] {
    if (GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS) ++delivered;
    return delivered >= 3 && camera().awbcount < awb_frames && settings.load() > 0;
  }, kLaurelFrameBound);
  done = true;
  setter.join();
  EXPECT_TRUE(stepped) << delivered.load() << " frames delivered";
  EXPECT_EQ(channels_, 3u);
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("AECAGC|Begin") != std::string::npos;
  })) << "no automatic exposure step";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
