// Automatic exposure on a live stream of the simulated DOGWOODC, through the exports: the
// camera's sensor sees a flat grey whose light follows the exposure and the gain the library
// programs, so each step of the loop shows in the frames that follow.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>

#include "e2e/dogwood_rig.h"
#include "sim/dogwood_model.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr double kBandLow = 140, kBandHigh = 180;
constexpr int kSettledFrames = 6;  // frames that must stay in the band once it is reached
// For the frames of a step to come through the ones already in flight, under the sanitizers too.
constexpr std::chrono::seconds kStepShows{30};
// For one live frame, on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kFrameComes{20};

class DogwoodAutoExposure : public zv::test::DogwoodCamera {
 protected:
  // OpenCV on the reading thread only, as the thread sanitizer needs.
  DogwoodAutoExposure() { cv::setNumThreads(0); }

  // 8-bit live frames of a flat grey of `light` (of full scale) at 20 ms and 0 dB, as programmed.
  void StartLive(double light) {
    ASSERT_NO_FATAL_FAILURE(Open("DOGWOODC", 1));
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 0), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
    zv::sim::BayerScene grey{.red = light, .green = light, .blue = light};
    // The grey as the camera's own white balance leaves it.
    if (auto unity = model().usb3().white_balance(0xF5)) grey.unity_gain = *unity;
    model().set_scene(zv::sim::DogwoodScene{.scene = grey, .reference = {.exposure_us = 20000, .gain_db = 0}});
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    const auto s = model().state();
    ASSERT_NEAR(s.exposure_us, 20000, 100);
    EXPECT_EQ(s.gain_db, 0);
    start_exposure_us_ = s.exposure_us;
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }

  // The mean of the next delivered frame, or -1 when none comes within the bound.
  double NextMean() {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    if (!zv::test::wait_until(
            [&] { return GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, out_.data()) == ZORVEX_SUCCESS; },
            kFrameComes))
      return -1;
    EXPECT_EQ(bpp, 8u);
    const size_t bytes = size_t{w} * h * channels;
    if (w != kWidth || h != kHeight || bytes > out_.size()) return -1;
    return std::accumulate(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(bytes), 0.0) /
           static_cast<double>(bytes);
  }

  static bool InBand(double m) { return m >= kBandLow && m < kBandHigh; }

  // Reads frames until one's mean is in the band (within `frames`), then checks that the next
  // frames stay in it with the exposure and the gain the sensor has then.
  void ExpectSettles(int frames) {
    int i = 0;
    for (double m = NextMean(); !InBand(m); m = NextMean()) {
      trail_ += std::to_string(static_cast<int>(m)) + " ";
      ASSERT_GE(m, 0) << "no frame; means: " << trail_;
      ASSERT_LT(++i, frames) << "never in the band; means: " << trail_;
    }
    // The step that reached the band may still be on its way to the sensor.
    NextMean();
    const auto settled = model().state();
    for (int k = 0; k < kSettledFrames; ++k) {
      const double m = NextMean();
      EXPECT_TRUE(InBand(m)) << m << "; means before: " << trail_;
    }
    EXPECT_EQ(model().state().gain_code, settled.gain_code);
    EXPECT_EQ(model().state().exposure_us, settled.exposure_us);
  }

  zv::test::FrameBuffer out_;
  double start_exposure_us_ = 0;
  std::string trail_;
};

// The loop steps the camera and the frames follow: a step up of the gain brightens them.
TEST_F(DogwoodAutoExposure, GainModeStepsTheGainOfADimSceneUp) {
  ASSERT_NO_FATAL_FAILURE(StartLive(0.2));  // 51 at 0 dB
  EXPECT_NEAR(NextMean(), 51, 1);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 2), ZORVEX_SUCCESS);
  EXPECT_TRUE(zv::test::wait_until([&] { return NextMean() > 60; }, kStepShows)) << "no brighter frame";
  EXPECT_GT(model().state().gain_db, 0);
  EXPECT_EQ(model().state().exposure_us, start_exposure_us_) << "gain mode leaves the exposure";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(DogwoodAutoExposure, ExposureModeShortensTheExposureOfABrightScene) {
  ASSERT_NO_FATAL_FAILURE(StartLive(2.0));  // saturated at 20 ms
  EXPECT_EQ(NextMean(), 255);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  EXPECT_TRUE(zv::test::wait_until([&] { return NextMean() < 250; }, kStepShows)) << "no darker frame";
  EXPECT_LT(model().state().exposure_us, start_exposure_us_);
  EXPECT_EQ(model().state().gain_db, 0) << "exposure mode leaves the gain";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// The loop measures only frames exposed after its last step, so the frames in flight do not make
// it overstep: it reaches the band and stays.
TEST_F(DogwoodAutoExposure, GainModeSettlesADimSceneInTheBand) {
  ASSERT_NO_FATAL_FAILURE(StartLive(0.2));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 2), ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(ExpectSettles(40));
  EXPECT_GT(model().state().gain_db, 0);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(DogwoodAutoExposure, ExposureModeSettlesABrightSceneInTheBand) {
  ASSERT_NO_FATAL_FAILURE(StartLive(2.0));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(ExpectSettles(40));
  EXPECT_LT(model().state().exposure_us, start_exposure_us_);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
