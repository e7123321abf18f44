// Automatic white balance and the focus measure acting on a live stream of the simulated USB3
// camera, through the exported API: the camera's sensor sees a warm scene whose red and blue
// photosites its firmware scales by the white-balance bytes it is sent, so the controls the
// library steps show in the frames that follow.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "family/kitecoolbase_rig.h"
#include "sdk/library_lifecycle.h"
#include "support/clock_fixture.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::sim::BayerScene;
using zv::test::CooledCameraRig;
using zv::test::wait_until;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint8_t kRedRequest = 0xF7;
// The test model is monochrome; here its sensor carries a red-green / green-blue mosaic.
constexpr uint32_t kRggb = 3;
// The white-balance setting the firmware treats as unity, where the controls start.
constexpr uint8_t kUnity = 50;
constexpr uint32_t kWhiteBalanceSteps = 15;  // frames of one automatic white balance

struct ChannelMeans {
  double blue = 0, green = 0, red = 0;
};

// The means of a blue-green-red frame inside its outer pixels, which the demosaic leaves black.
ChannelMeans interior_means(const std::vector<uint8_t>& frame) {
  ChannelMeans m;
  double n = 0;
  for (uint32_t y = 1; y + 1 < kHeight; ++y)
    for (uint32_t x = 1; x + 1 < kWidth; ++x) {
      const uint8_t* p = &frame[(size_t{y} * kWidth + x) * 3];
      m.blue += p[0];
      m.green += p[1];
      m.red += p[2];
      ++n;
    }
  return {m.blue / n, m.green / n, m.red / n};
}

// Whether a ratio to green is in the white-balance step's dead band (no change).
bool in_dead_band(double ratio) { return ratio > 0.9 && ratio <= 1.1; }

class ThreeALive : public zv::test::ClockTest {
 protected:
  // The steps' OpenCV calls stay on the reading thread: its worker pool is not built for the
  // thread sanitizer, and these frames are small.
  ThreeALive() { cv::setNumThreads(0); }
  void TearDown() override {
    if (library_started_) {
      ZORVEXQuit();
      EXPECT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0; }));
    }
    rig_.reset();
    ClockTest::TearDown();
  }
  // The callback workers run, in a library started without detection: the record is the rig's.
  void StartLibrary() {
    SetZORVEXAutoDetectCamera(0);
    ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
    library_started_ = true;
  }
  // The camera opened in live mode (8-bit frames), demosaicing, white balance at unity.
  void Open(const BayerScene& scene) {
    rig_.emplace(zv::sim::Usb3ModelProfile{.width = kWidth, .height = kHeight});
    rig_->model->set_scene(scene);
    rig_->camera->bayerpattern = kRggb;
    handle_ = OpenZORVEX(CooledCameraRig::kId);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), ZORVEX_SUCCESS);
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBGREEN, CONTROL_WBBLUE})
      ASSERT_EQ(SetZORVEXParam(handle_, id, kUnity), ZORVEX_SUCCESS);
    frame_.assign(GetZORVEXMemLength(handle_), 0);
  }
  // Live frames read directly until one is delivered (bounded).
  bool next_frame() {
    return wait_until([&] { return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()) == 0; });
  }
  // Red requests the camera has been sent.
  size_t red_requests() const { return rig_->device->trace().controls(kRedRequest).size(); }

  std::optional<CooledCameraRig> rig_;
  bool library_started_ = false;
  uint64_t handle_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

// Light on red 1.25 times and on blue 0.75 times that on green.
constexpr BayerScene kWarm{.red = 0.5, .green = 0.4, .blue = 0.3, .unity_gain = kUnity};

// After its frames the automatic white balance leaves red below unity and blue above it, and a
// frame whose channel means are within the step's dead band of green.
void expect_balanced(uint64_t handle, const std::vector<uint8_t>& frame) {
  EXPECT_LT(GetZORVEXParam(handle, CONTROL_WBRED), kUnity);
  EXPECT_GT(GetZORVEXParam(handle, CONTROL_WBBLUE), kUnity);
  const ChannelMeans m = interior_means(frame);
  EXPECT_TRUE(in_dead_band(m.red / m.green)) << m.red << " / " << m.green;
  EXPECT_TRUE(in_dead_band(m.blue / m.green)) << m.blue << " / " << m.green;
}

TEST_F(ThreeALive, AutomaticWhiteBalanceBringsAWarmSceneToGrey) {
  ASSERT_NO_FATAL_FAILURE(Open(kWarm));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(next_frame());
  ASSERT_EQ(channels_, 3u);
  ASSERT_EQ(bpp_, 8u);
  const ChannelMeans before = interior_means(frame_);
  EXPECT_FALSE(in_dead_band(before.red / before.green)) << "the scene starts warm";
  EXPECT_FALSE(in_dead_band(before.blue / before.green));

  const size_t sent_before = red_requests();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOWB, 1), ZORVEX_SUCCESS);
  for (uint32_t i = 0; i < kWhiteBalanceSteps; ++i) ASSERT_TRUE(next_frame()) << i;
  EXPECT_EQ(red_requests() - sent_before, kWhiteBalanceSteps) << "one step a frame, then no more";
  const double red = GetZORVEXParam(handle_, CONTROL_WBRED), blue = GetZORVEXParam(handle_, CONTROL_WBBLUE);
  // Frames the camera sent before the last step may still be queued: the balance shows once the
  // stream has caught up.
  EXPECT_TRUE(wait_until([&] {
    if (!next_frame()) return false;
    const ChannelMeans m = interior_means(frame_);
    return in_dead_band(m.red / m.green) && in_dead_band(m.blue / m.green);
  }));
  ASSERT_TRUE(next_frame());
  expect_balanced(handle_, frame_);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_WBRED), red) << "the balance has ended";
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_WBBLUE), blue);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(ThreeALive, AutomaticWhiteBalanceInCallbackMode) {
  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  ASSERT_NO_FATAL_FAILURE(Open(kWarm));
  zv::test::Events::Register(1);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOWB, 1), ZORVEX_SUCCESS);
  const size_t sent_before = red_requests();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()), ZORVEX_ERROR);  // posted
  // The worker steps the balance on its frames; some more frames let the stream catch up.
  const auto live_frames = [&] {
    return zv::test::Events::Count([&](const zv::test::Event& e) {
      return e.handle == handle_ && e.event == ZORVEX_EVENT_LIVE && e.param == ZORVEX_LIVE_FRAME;
    });
  };
  ASSERT_TRUE(wait_until([&] { return red_requests() - sent_before >= kWhiteBalanceSteps; }));
  const size_t frames = live_frames();
  ASSERT_TRUE(wait_until([&] { return live_frames() >= frames + 10; }));
  // The frame buffer and the controls are the worker's until the stop.
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(red_requests() - sent_before, kWhiteBalanceSteps);
  expect_balanced(handle_, frame_);
}

TEST_F(ThreeALive, TheFocusMeasureOfASharpSceneExceedsABlurredOne) {
  // A grey scene of stripes; only their edges differ.
  const auto logged_focus = [&](uint32_t blur_px) -> std::optional<long long> {
    zv::test::LogCapture log;
    EXPECT_NO_FATAL_FAILURE(
        Open(BayerScene{.red = 0.8, .green = 0.8, .blue = 0.8, .unity_gain = kUnity, .stripe_px = 8, .blur_px = blur_px}));
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_FOCUSCANDY, 1), ZORVEX_SUCCESS);
    EXPECT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    EXPECT_TRUE(next_frame());
    EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
    std::optional<long long> focus;
    const std::string key = "GetFocusCandy=";
    for (const std::string& line : log.lines())
      if (const size_t at = line.find(key); at != std::string::npos) focus = std::stoll(line.substr(at + key.size()));
    rig_.reset();
    return focus;
  };
  const std::optional<long long> sharp = logged_focus(0), blurred = logged_focus(12);
  ASSERT_TRUE(sharp.has_value());
  ASSERT_TRUE(blurred.has_value());
  EXPECT_GT(*sharp, *blurred) << "sharp " << *sharp << ", blurred " << *blurred;
}

}  // namespace
