// Automatic exposure and gain, white balance and the focus measure on small hand-made frames.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "sdk/device_table.h"
#include "sdk/zorvex_3a.h"
#include "support/test_camera.h"

namespace {

using namespace zv::three_a;

constexpr uint32_t kIndex = 3;
constexpr uint64_t kHandle = 0x3A3A00;

struct ControlCall {
  CONTROL_ID id;
  double value;
};
std::vector<ControlCall> g_calls;
double g_wb_red = 0;
double g_wb_blue = 0;

uint32_t record_set(uint64_t handle, CONTROL_ID id, double value) {
  EXPECT_EQ(handle, kHandle);
  g_calls.push_back({id, value});
  return 0;
}
double answer_get(uint64_t /*handle*/, CONTROL_ID id) { return id == CONTROL_WBRED ? g_wb_red : g_wb_blue; }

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

// Record kIndex holds kHandle; control changes are recorded instead of sent.
class ThreeA : public OpenCvOnCallingThread {
 protected:
  ThreeA() {
    cydev[kIndex].handle = kHandle;
    install_control_access({record_set, answer_get});
    g_calls.clear();
  }
  ~ThreeA() override {
    ReleaseAECAGC(kHandle);
    install_control_access({});
    ResetCyDev(kIndex);
  }
  CyDev& record = cydev[kIndex];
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

TEST_F(ThreeA, InitHangsMaskHeadersOverTheTablesAndReleaseDropsThem) {
  InitAECAGC(kHandle, 2500, 60);
  ASSERT_NE(record.maskImageA, nullptr);
  EXPECT_EQ(record.maskImageA->data, metering_mask_a());
  EXPECT_EQ(record.maskImageB->data, metering_mask_b());
  EXPECT_EQ(record.AEC_POS, 2500);
  EXPECT_EQ(record.AGC_POS, 60);
  InitAECAGC(kHandle, 3000, 70);  // again without a release: the first headers must not leak
  EXPECT_EQ(record.AEC_POS, 3000);
  ReleaseAECAGC(kHandle);
  EXPECT_EQ(record.maskImageA, nullptr);
  EXPECT_EQ(record.maskImageB, nullptr);
  ReleaseAECAGC(kHandle);
  InitAECAGC(0x999, 1, 1);  // no record: nothing happens
}

TEST_F(ThreeA, SwitchingAutoExposureOnTwiceStartsFromFreshState) {
  auto* cam = new zv::test::TestCamera();
  record.camera.reset(cam);  // the record's from here
  cam->camtime = 12000;
  cam->camgain = 40;
  ASSERT_EQ(cam->SetAutoExposure(kHandle, 1), 0);
  record.AEC_POS = 777;  // the loop has moved on
  ASSERT_EQ(cam->SetAutoExposure(kHandle, 1), 0);
  EXPECT_EQ(record.AEC_POS, 12000);
  EXPECT_EQ(record.AGC_POS, 40);
  EXPECT_NE(record.maskImageA, nullptr);
  ASSERT_EQ(cam->SetAutoExposure(kHandle, 0), 0);
  EXPECT_EQ(record.maskImageA, nullptr);
  EXPECT_EQ(record.maskImageB, nullptr);
}

TEST_F(ThreeA, StepSendsTheGainOrTheExposure) {
  InitAECAGC(kHandle, 10000, 50);
  const cv::Mat saturated(480, 640, CV_8UC1, cv::Scalar(255));
  AECAGC(kHandle, saturated, 0, 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].id, CONTROL_GAIN);
  EXPECT_DOUBLE_EQ(g_calls[0].value, 168);
  EXPECT_DOUBLE_EQ(record.AGC_POS, 35);

  const cv::Mat bright(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));  // blue, green, red
  AECAGC(kHandle, bright, 0, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].id, CONTROL_EXPOSETIME);
  EXPECT_DOUBLE_EQ(g_calls[1].value, 8000);

  const cv::Mat in_band(100, 100, CV_8UC1, cv::Scalar(160));
  AECAGC(kHandle, in_band, 0, 0);
  AECAGC(kHandle, in_band, 0, 1);
  AECAGC(kHandle, saturated, 0, 2);  // no such control mode
  const cv::Mat deep(100, 100, CV_16UC1, cv::Scalar(0));
  AECAGC(kHandle, deep, 0, 0);
  AECAGC(0x999, saturated, 0, 0);
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_DOUBLE_EQ(record.AGC_POS, 35);
}

TEST_F(ThreeA, MeasureMethodChoosesTheMask) {
  InitAECAGC(kHandle, 10000, 50);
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
    record.AGC_POS = 50;
    AECAGC(kHandle, frame, c.method, 0);
    EXPECT_DOUBLE_EQ(record.AGC_POS, c.agc) << c.method;
  }
}

TEST_F(BrightnessMeasure, UsesTheMaskOnlyWhenItFits) {
  cv::Mat image(4, 4, CV_8UC1, cv::Scalar(10));
  image(cv::Rect(0, 0, 2, 4)) = 30;
  cv::Mat left(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  left(cv::Rect(0, 0, 2, 4)) = cv::Scalar(255, 255, 255);
  double mean = -1;
  MeasureBrightness(image, &left, &mean);  // a colour mask is taken in grey
  EXPECT_DOUBLE_EQ(mean, 30);
  MeasureBrightness(image, nullptr, &mean);
  EXPECT_DOUBLE_EQ(mean, 20);
  mean = -1;
  const cv::Mat small_mask(2, 2, CV_8UC1, cv::Scalar(255));
  MeasureBrightness(image, &small_mask, &mean);
  MeasureBrightness(cv::Mat(4, 4, CV_16UC1, cv::Scalar(9)), nullptr, &mean);
  MeasureBrightness(cv::Mat(4, 4, CV_8UC3, cv::Scalar(9, 9, 9)), nullptr, &mean);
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
  ASSERT_TRUE(GetGlobalWhiteBalance(image, &red, &blue));
  EXPECT_DOUBLE_EQ(red, 2.0);
  EXPECT_DOUBLE_EQ(blue, 0.5);
  ASSERT_TRUE(GetGlobalWhiteBalance(cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)), &red, &blue));
  EXPECT_EQ(red, 1.0);
  EXPECT_EQ(blue, 1.0);
  ASSERT_TRUE(GetGlobalWhiteBalance(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 90)), &red, &blue));
  EXPECT_GT(white_balance_step(red), -11);
  EXPECT_EQ(white_balance_step(red), -10);  // no green: a red that has light is far too strong
  EXPECT_EQ(blue, 1.0);
  EXPECT_FALSE(GetGlobalWhiteBalance(cv::Mat(10, 10, CV_16UC3), &red, &blue));
}

TEST_F(ThreeA, WhiteBalanceSetsBlueThenRed) {
  g_wb_red = 100;
  g_wb_blue = 80;
  const cv::Mat image(60, 80, CV_8UC3, cv::Scalar(85, 100, 200));  // blue 0.85, red 2.0
  EXPECT_EQ(AutoWhiteBalanceStep(kHandle, image, 1, 80, 60), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].id, CONTROL_WBBLUE);
  EXPECT_EQ(g_calls[0].value, 81);
  EXPECT_EQ(g_calls[1].id, CONTROL_WBRED);
  EXPECT_EQ(g_calls[1].value, 90);

  g_calls.clear();
  EXPECT_EQ(AutoWhiteBalanceStep(kHandle, cv::Mat(60, 80, CV_8UC1, cv::Scalar(3)), 1, 80, 60), 0);
  ASSERT_EQ(g_calls.size(), 2u);  // a mono frame leaves both where they are
  EXPECT_EQ(g_calls[0].value, 80);
  EXPECT_EQ(g_calls[1].value, 100);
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
  EXPECT_EQ(GetFocusCandy(grey, nullptr, 0, 0), 150 * 255 / 10000);
  EXPECT_EQ(GetFocusCandy(grey, nullptr, 1000, 800), 0);
  cv::Mat colour;
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(GetFocusCandy(colour, nullptr, 0, 0), 150 * 255 / 10000);
  EXPECT_GT(GetFocusCandy(grey(cv::Rect(50, 0, 100, 60)), nullptr, 0, 0), 0);  // smaller than the window
  EXPECT_EQ(GetFocusCandy(cv::Mat(800, 1000, CV_16UC1, cv::Scalar(0)), nullptr, 0, 0), 0);
}

}  // namespace
