// Automatic exposure and gain, white balance and the focus measure on small hand-made frames:
// the pure steps, the camera's own steps on a recording camera, and the functions by handle.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <optional>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "camera/three_a.h"
#include "camera/three_a_steps.h"
#include "sdk/device_table.h"
#include "sdk/zorvex_3a.h"
#include "support/api_rig.h"
#include "support/recording_camera.h"
#include "support/wait_until.h"

namespace {

using namespace zv::three_a;
using zv::image::ConstFrameView;
using Calls = std::vector<std::string>;

// OpenCV's worker pool is not built for the thread sanitizer; these frames are small, so they
// are worked on the calling thread.
class OpenCvOnCallingThread : public ::testing::Test {
 protected:
  OpenCvOnCallingThread() { cv::setNumThreads(0); }
};
using AutoExposureSteps = OpenCvOnCallingThread;
using BrightnessMeasure = OpenCvOnCallingThread;
using WhiteBalanceSteps = OpenCvOnCallingThread;
using FocusMeasure = OpenCvOnCallingThread;

ConstFrameView view_of(const cv::Mat& m) {
  return {.data = m.data,
          .bytes = m.total() * m.elemSize(),
          .width = static_cast<uint32_t>(m.cols),
          .height = static_cast<uint32_t>(m.rows),
          .bits = static_cast<uint32_t>(m.elemSize1() * 8),
          .channels = static_cast<uint32_t>(m.channels())};
}

// A recording camera opened through the API in record 0, whose context carries the record's
// metering state.
class ThreeA : public zv::test::OpenCameraTest {
 protected:
  ThreeA() { cv::setNumThreads(0); }
  zv::AutoExposureState& state = cydev[0].autoExposure;
};

struct StepCase {
  double m, position;
  bool changed;
  double next;
};

void expect_steps(bool (*step)(double position, double m, double* next), std::initializer_list<StepCase> cases) {
  for (const StepCase& c : cases) {
    double next = -1;
    EXPECT_EQ(step(c.position, c.m, &next), c.changed) << c.m;
    if (c.changed) {
      EXPECT_DOUBLE_EQ(next, c.next) << c.m;
    }
  }
}

TEST_F(AutoExposureSteps, GainMovesByBandAndClamps) {
  expect_steps(gain_step, {
                              {255, 50, true, 35},   {254.9, 50, true, 47}, {230, 50, true, 47},
                              {229.9, 50, true, 49}, {180, 50, true, 49},   {179.9, 50, false, 0},
                              {140, 50, false, 0},   {139.9, 50, true, 51}, {76, 50, true, 51},
                              {75.9, 50, true, 53},  {25, 50, true, 53},    {24.9, 50, true, 60},
                              {10, 95, true, 100},   {200, 0.5, true, 0},   {0, 100, true, 100},
                          });
}

TEST_F(AutoExposureSteps, ExposureMovesByBandAndClamps) {
  expect_steps(exposure_step, {
                                  {200, 10000, true, 8000},
                                  {5, 4000000, true, 6000000},
                                  {180, 10000, false, 0},
                                  {140, 10000, false, 0},
                                  {180.5, 10000, true, 10000 / (180.5 / 160)},
                                  {250, 10000, true, 6400},
                                  {251, 10000, true, 7000},
                                  {110, 10000, true, 15000},
                                  {30.5, 10000, true, 10000 / (30.5 / 165)},
                                  {30, 10000, true, 20000},
                                  {255, 25, true, 20},
                                  {139.9, 10000, true, 10000 / (139.9 / 165)},
                              });
}

// A step that would land on the far side of the band, where the loop has already measured, is
// not taken: the loop stays on, or returns to, the side nearer the band's centre (160).
TEST_F(AutoExposureSteps, SettleKeepsTheSideNearerTheCentreWhenAStepWouldCrossTheBand) {
  using Probe = Bracket::Probe;
  struct Case {
    const char* name;
    Bracket seen;
    double position, m, proposed, next;
  };
  const Case cases[] = {
      {"nothing seen yet", {}, 5, 120, 6, 6},
      {"below, the step stops short of the side above", {.below = {}, .above = Probe{8, 200}}, 5, 120, 6, 6},
      {"below, the step reaches the side above, which is nearer", {.below = {}, .above = Probe{6, 185}}, 5, 120, 6.5, 6},
      {"below and nearer than the side above: stays", {.below = {}, .above = Probe{6, 200}}, 5, 130, 6.5, 5},
      {"above, the step reaches the side below, which is nearer", {.below = Probe{4, 130}, .above = {}}, 5, 200, 3.5, 4},
      {"above and nearer than the side below: stays", {.below = Probe{4, 115}, .above = {}}, 5, 200, 4, 5},
      {"below where the side above was seen: the scene changed", {.below = {}, .above = Probe{5, 200}}, 5, 120, 6, 6},
      {"above where the side below was seen: the scene changed", {.below = Probe{5, 100}, .above = {}}, 5, 200, 4, 4},
  };
  for (const Case& c : cases) {
    Bracket b = c.seen;
    EXPECT_DOUBLE_EQ(settle(b, c.position, c.m, c.proposed), c.next) << c.name;
    const std::optional<Probe>& kept = c.m < 140 ? b.below : b.above;
    ASSERT_TRUE(kept.has_value()) << c.name;
    EXPECT_EQ(kept->position, c.position) << c.name;
  }
}

TEST_F(AutoExposureSteps, MasksAreDiscsThatDifferAtTheirEdges) {
  for (const uint8_t* mask : {metering_mask_a(), metering_mask_b()}) {
    int set = 0, first_row = -1, last_row = -1;
    for (int i = 0; i < kMaskSide * kMaskSide; ++i) {
      if (mask[i] == 0) continue;
      EXPECT_EQ(mask[i], 255);
      ++set;
      if (first_row < 0) first_row = i / kMaskSide;
      last_row = i / kMaskSide;
    }
    EXPECT_EQ(set, 2161);
    EXPECT_EQ(first_row, 25);
    EXPECT_EQ(last_row, 77);
  }
  EXPECT_NE(std::memcmp(metering_mask_a(), metering_mask_b(), kMaskSide * kMaskSide), 0);
}

// The camera's own steps: a dark frame raises the gain, a bright one shortens the exposure, and a
// colour cast moves the white balance, each through the camera's operations.
TEST_F(ThreeA, StepsChangeTheCameraThroughItsOwnOperations) {
  zv::init_auto_exposure(state, 10000, 50);
  const cv::Mat dark(120, 160, CV_8UC1, cv::Scalar(10));
  EXPECT_EQ(CallsOf([&] { zv::auto_exposure_step(camera(), handle_, view_of(dark), 0, 0); }),
            Calls{"SetChipGain 288"});
  EXPECT_DOUBLE_EQ(state.AGC_POS, 60);

  const cv::Mat bright(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));  // blue, green, red
  EXPECT_EQ(CallsOf([&] { zv::auto_exposure_step(camera(), handle_, view_of(bright), 0, 1); }),
            (Calls{"SetRemainingTimesLength 8000", "SetChipExposeTime 8000"}));
  EXPECT_DOUBLE_EQ(state.AEC_POS, 8000);

  camera().set_result("GetChipWBRed", 100);
  camera().set_result("GetChipWBBlue", 80);
  const cv::Mat cast(60, 80, CV_8UC3, cv::Scalar(85, 100, 200));  // blue 0.85, red 2.0
  EXPECT_EQ(CallsOf([&] { zv::auto_white_balance_step(camera(), handle_, view_of(cast)); }),
            (Calls{"GetChipWBRed", "GetChipWBBlue", "SetChipWBBlue 81", "SetChipWBRed 90"}));
}

// Frames the steps cannot measure reach no OpenCV exception and change nothing; a frame of one
// pixel is still a frame.
TEST_F(ThreeA, FramesThatCannotBeMeasuredChangeNothing) {
  zv::init_auto_exposure(state, 10000, 50);
  camera().set_result("GetChipWBRed", 100);
  const cv::Mat deep(100, 100, CV_16UC3, cv::Scalar(0));
  const cv::Mat two_channels(10, 10, CV_8UC2, cv::Scalar(0));
  uint8_t pixels[12] = {};
  struct Case {
    const char* name;
    ConstFrameView frame;
  };
  const Case cases[] = {
      {"16-bit", view_of(deep)},
      {"two channels", view_of(two_channels)},
      {"no data", {.data = nullptr, .bytes = 12, .width = 2, .height = 2, .bits = 8, .channels = 3}},
      {"shorter than its rows", {.data = pixels, .bytes = 11, .width = 2, .height = 2, .bits = 8, .channels = 3}},
      {"no width", {.data = pixels, .bytes = 12, .width = 0, .height = 2, .bits = 8, .channels = 3}},
      {"wider than OpenCV", {.data = pixels, .bytes = 12, .width = 0x80000000u, .height = 1, .bits = 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallsOf([&] {
                zv::auto_exposure_step(camera(), handle_, c.frame, 0, 0);
                zv::auto_white_balance_step(camera(), handle_, c.frame);
              }),
              (Calls{"GetChipWBRed", "GetChipWBBlue"}))
        << c.name;
    EXPECT_EQ(zv::focus_measure(c.frame, 0, 0), 0) << c.name;
  }
  EXPECT_DOUBLE_EQ(state.AGC_POS, 50);

  const uint8_t black = 0;
  const ConstFrameView one_pixel{.data = &black, .bytes = 1, .width = 1, .height = 1};
  EXPECT_EQ(CallsOf([&] { zv::auto_exposure_step(camera(), handle_, one_pixel, 2, 0); }), Calls{"SetChipGain 288"});
  EXPECT_EQ(zv::focus_measure(one_pixel, 500, -500), 0);
}

// Switched off, or on a camera that was given no state, a step sends nothing.
TEST_F(ThreeA, NoStepWithoutRunningMetering) {
  const cv::Mat dark(120, 160, CV_8UC1, cv::Scalar(10));
  EXPECT_TRUE(CallsOf([&] { zv::auto_exposure_step(camera(), handle_, view_of(dark), 0, 0); }).empty());
  zv::init_auto_exposure(state, 10000, 50);
  zv::release_auto_exposure(state);
  EXPECT_TRUE(CallsOf([&] { zv::auto_exposure_step(camera(), handle_, view_of(dark), 0, 0); }).empty());
  EXPECT_DOUBLE_EQ(state.AGC_POS, 50);

  zv::test::RecordingCamera loose;
  zv::auto_exposure_step(loose, 0, view_of(dark), 0, 0);
  EXPECT_TRUE(loose.calls().empty());
}

TEST_F(ThreeA, SwitchingAutoExposureOnTwiceStartsFromFreshState) {
  camera().camtime = 12000;
  camera().camgain = 40;
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  state.AEC_POS = 777;  // the loop has moved on
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(state.AEC_POS, 12000);
  EXPECT_EQ(state.AGC_POS, 40);
  EXPECT_TRUE(state.running);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 0), ZORVEX_SUCCESS);
  EXPECT_FALSE(state.running);
}

// By handle: the record's state, and the step of the open camera behind it.
TEST_F(ThreeA, ByHandleTheRecordsStateDrivesTheCamera) {
  InitAECAGC(handle_, 2500, 50);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.AEC_POS, 2500);
  const cv::Mat saturated(480, 640, CV_8UC1, cv::Scalar(255));
  EXPECT_EQ(CallsOf([&] { AECAGC(handle_, saturated, 0, 0); }), Calls{"SetChipGain 168"});
  EXPECT_DOUBLE_EQ(state.AGC_POS, 35);
  // A region of a larger frame is measured as it stands.
  EXPECT_EQ(CallsOf([&] { AECAGC(handle_, saturated(cv::Rect(10, 20, 30, 40)), 0, 0); }),
            Calls{"SetChipGain 117.6"});

  const cv::Mat in_band(100, 100, CV_8UC1, cv::Scalar(160));
  EXPECT_TRUE(CallsOf([&] {
                AECAGC(handle_, in_band, 0, 0);
                AECAGC(handle_, in_band, 0, 1);
                AECAGC(handle_, saturated, 0, 2);  // no such control mode
                AECAGC(0x999, saturated, 0, 0);
                InitAECAGC(0x999, 1, 1);
              }).empty());
  ReleaseAECAGC(handle_);
  EXPECT_FALSE(state.running);
  EXPECT_TRUE(CallsOf([&] { AECAGC(handle_, saturated, 0, 0); }).empty());
}

// The loop converges over frames: a dark scene raises the gain frame by frame up to its end.
TEST_F(ThreeA, DarkFramesRaiseTheGainToFull) {
  zv::init_auto_exposure(state, 10000, 0);
  const cv::Mat dark(120, 160, CV_8UC1, cv::Scalar(10));
  for (int frame = 0; frame < 12; ++frame) zv::auto_exposure_step(camera(), handle_, view_of(dark), 0, 0);
  EXPECT_DOUBLE_EQ(state.AGC_POS, 100);
  const Calls calls = camera().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "SetChipGain 480");
}

// A scene where one gain step (4.8 dB) is wider than the band: 200 at AGC_POS 5, 115 at 4. The
// loop steps down once, back up once, and then holds the side nearer the band's centre instead of
// circling between the two.
TEST_F(ThreeA, AGainStepWiderThanTheBandSettlesInsteadOfCircling) {
  zv::init_auto_exposure(state, 10000, 5);
  std::vector<double> positions;
  for (int frame = 0; frame < 12; ++frame) {
    const double m = std::min(255.0, 200 * std::pow(10.0, 0.24 * (state.AGC_POS - 5)));
    const cv::Mat grey(60, 80, CV_8UC1, cv::Scalar(m));
    zv::auto_exposure_step(camera(), handle_, view_of(grey), 0, 0);
    positions.push_back(state.AGC_POS);
  }
  EXPECT_EQ(positions, std::vector<double>({4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
}

TEST_F(ThreeA, MeasureMethodChoosesTheMask) {
  zv::init_auto_exposure(state, 10000, 50);
  // The frame is mask A itself: bright inside disc A only.
  const cv::Mat frame(kMaskSide, kMaskSide, CV_8UC1, const_cast<uint8_t*>(metering_mask_a()));
  struct Case {
    int32_t method;
    double agc;  // AGC_POS after the step from 50
  };
  const Case cases[] = {
      {2, 35},  // through mask A: 255 exactly
      {1, 47},  // through mask B: its edge pixels outside disc A pull the mean below 255
      {0, 53},  // the whole picture: 2161 * 255 / 10000
      {7, 60},  // no such method: m stays 0
  };
  for (const Case& c : cases) {
    zv::init_auto_exposure(state, 10000, 50);
    zv::auto_exposure_step(camera(), handle_, view_of(frame), c.method, 0);
    EXPECT_DOUBLE_EQ(state.AGC_POS, c.agc) << c.method;
  }
}

// The reader steps while the application switches automatic exposure on, on again and off
// through the control export: the switch reads the camera's exposure and gain while steps set
// them (the thread sanitizer sees any race), and once it is off for good no step sets anything.
TEST_F(ThreeA, StepsWhileTheApplicationSwitchesAutoExposure) {
  camera().camtime = 10000;
  camera().camgain = 240;
  const cv::Mat bright(kMaskSide, kMaskSide, CV_8UC1, cv::Scalar(250));
  std::atomic<bool> stop{false};
  std::atomic<int> steps{0};
  std::thread reader([&] {
    while (!stop.load()) {
      zv::auto_exposure_step(camera(), handle_, view_of(bright), steps.load() % 3, steps.load() % 2);
      steps.fetch_add(1);
    }
  });
  // On, on again (a restart reads the camera's gain while steps set it), off.
  for (int i = 0; i < 5000 && (i < 300 || steps.load() < 3000); ++i) {
    for (const double value : {1.0, 1.0, 0.0}) {
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, value), ZORVEX_SUCCESS);
    }
  }
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  const int before = steps.load();
  ASSERT_TRUE(zv::test::wait_until([&] { return steps.load() > before + 10; }));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 0), ZORVEX_SUCCESS);
  camera().clear_calls();
  const int after = steps.load();
  ASSERT_TRUE(zv::test::wait_until([&] { return steps.load() > after + 10; }));
  stop.store(true);
  reader.join();
  EXPECT_TRUE(camera().calls().empty());
  EXPECT_FALSE(state.running);
}

TEST_F(BrightnessMeasure, UsesTheMaskOnlyWhenItFits) {
  cv::Mat image(4, 4, CV_8UC1, cv::Scalar(10));
  image(cv::Rect(0, 0, 2, 4)) = 30;
  cv::Mat left(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  left(cv::Rect(0, 0, 2, 4)) = cv::Scalar(255, 255, 255);
  double mean = -1;
  measure_brightness(image, &left, &mean);  // a colour mask is taken in grey
  EXPECT_DOUBLE_EQ(mean, 30);
  measure_brightness(image, nullptr, &mean);
  EXPECT_DOUBLE_EQ(mean, 20);
  mean = -1;
  const cv::Mat small_mask(2, 2, CV_8UC1, cv::Scalar(255));
  measure_brightness(image, &small_mask, &mean);
  measure_brightness(cv::Mat(4, 4, CV_16UC1, cv::Scalar(9)), nullptr, &mean);
  measure_brightness(cv::Mat(4, 4, CV_8UC3, cv::Scalar(9, 9, 9)), nullptr, &mean);
  EXPECT_EQ(mean, -1);
}

TEST_F(WhiteBalanceSteps, StepByRatioBand) {
  const std::pair<double, int32_t> cases[] = {
      {0.0, 10}, {0.5, 10}, {0.51, 5}, {0.7, 5}, {0.8, 2}, {0.85, 1}, {0.9, 1}, {1.0, 0},  {1.1, 0},
      {1.15, -1}, {1.2, -1}, {1.4, -2}, {1.5, -5}, {1.8, -5}, {1.81, -10}, {2.0, -10},
  };
  for (const auto& [ratio, step] : cases) EXPECT_EQ(white_balance_step(ratio), step) << ratio;
}

TEST_F(WhiteBalanceSteps, RatiosOfTruncatedChannelMeans) {
  double red = 0, blue = 0;
  cv::Mat image(200, 256, CV_8UC3, cv::Scalar(50, 100, 200));
  image(cv::Rect(0, 0, 128, 200)) = cv::Scalar(51, 101, 201);  // means 50.5, 100.5, 200.5 truncate
  ASSERT_TRUE(global_white_balance(image, &red, &blue));
  EXPECT_DOUBLE_EQ(red, 2.0);
  EXPECT_DOUBLE_EQ(blue, 0.5);
  ASSERT_TRUE(global_white_balance(cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)), &red, &blue));
  EXPECT_EQ(red, 1.0);
  EXPECT_EQ(blue, 1.0);
  // Without green there is no ratio, whatever the other channels hold.
  red = blue = -1;
  EXPECT_FALSE(global_white_balance(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 90)), &red, &blue));
  EXPECT_FALSE(global_white_balance(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), &red, &blue));
  EXPECT_EQ(red, -1);
  EXPECT_EQ(blue, -1);
  EXPECT_FALSE(global_white_balance(cv::Mat(10, 10, CV_16UC3), &red, &blue));
}

TEST_F(ThreeA, WhiteBalanceByHandleSetsBlueThenRed) {
  camera().set_result("GetChipWBRed", 100);
  camera().set_result("GetChipWBBlue", 80);
  const cv::Mat image(60, 80, CV_8UC3, cv::Scalar(85, 100, 200));  // blue 0.85, red 2.0
  EXPECT_EQ(CallsOf([&] { EXPECT_EQ(AutoWhiteBalanceStep(handle_, image, 1, 80, 60), 0); }),
            (Calls{"GetChipWBRed", "GetChipWBBlue", "SetChipWBBlue 81", "SetChipWBRed 90"}));

  // A mono frame leaves both where they are.
  EXPECT_EQ(CallsOf([&] { AutoWhiteBalanceStep(handle_, cv::Mat(60, 80, CV_8UC1, cv::Scalar(3)), 1, 80, 60); }),
            (Calls{"GetChipWBRed", "GetChipWBBlue", "SetChipWBBlue 80", "SetChipWBRed 100"}));

  // No green: no gain is touched, whatever red and blue show.
  const Calls no_change{"GetChipWBRed", "GetChipWBBlue"};
  for (const cv::Scalar& bgr : {cv::Scalar(0, 0, 200), cv::Scalar(90, 0, 0), cv::Scalar(0, 0, 0)}) {
    const cv::Mat no_green(60, 80, CV_8UC3, bgr);
    EXPECT_EQ(CallsOf([&] { AutoWhiteBalanceStep(handle_, no_green, 1, 80, 60); }), no_change) << bgr;
  }
  EXPECT_TRUE(CallsOf([&] { AutoWhiteBalanceStep(0x999, image, 1, 80, 60); }).empty());
}

TEST_F(FocusMeasure, WindowFollowsTheCentreInsideTheImage) {
  struct Case {
    int32_t w, h, cx, cy;
    FocusWindow expected;
  };
  const Case cases[] = {
      {1000, 800, 0, 0, {0, 0, 200, 150}},       {1000, 800, 1000, 800, {800, 650, 200, 150}},
      {1000, 800, 500, 400, {400, 325, 200, 150}}, {1000, 800, -50, 9999, {0, 650, 200, 150}},
      {120, 90, 60, 45, {0, 0, 120, 90}},          {300, 100, 290, 50, {100, 0, 200, 100}},
  };
  for (const Case& c : cases) {
    const FocusWindow f = focus_window(c.w, c.h, c.cx, c.cy);
    EXPECT_EQ(f.left, c.expected.left) << c.cx << "," << c.cy;
    EXPECT_EQ(f.top, c.expected.top) << c.cx << "," << c.cy;
    EXPECT_EQ(f.width, c.expected.width);
    EXPECT_EQ(f.height, c.expected.height);
  }
}

TEST_F(FocusMeasure, CountsTheEdgesInTheWindow) {
  // One vertical step edge, inside the top-left window only: one 150-pixel edge line.
  cv::Mat grey(800, 1000, CV_8UC1, cv::Scalar(0));
  grey(cv::Rect(0, 0, 100, 800)) = 200;
  EXPECT_EQ(zv::focus_measure(view_of(grey), 0, 0), 150 * 255 / 10000);
  EXPECT_EQ(zv::focus_measure(view_of(grey), 1000, 800), 0);
  cv::Mat colour;
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(zv::focus_measure(view_of(colour), 0, 0), 150 * 255 / 10000);
  EXPECT_EQ(GetFocusCandy(colour, nullptr, 0, 0), 150 * 255 / 10000);
  EXPECT_GT(GetFocusCandy(grey(cv::Rect(50, 0, 100, 60)), nullptr, 0, 0), 0);  // smaller than the window
  EXPECT_EQ(GetFocusCandy(cv::Mat(800, 1000, CV_16UC1, cv::Scalar(0)), nullptr, 0, 0), 0);
}

}  // namespace
