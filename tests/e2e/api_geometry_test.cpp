// Geometry, burst and trigger exports on an open camera: what reaches the camera, how
// its results come back by the export's kind, and the bounds that are checked before a camera or
// a caller's buffer is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/api_rig.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::ApiRig;
using Calls = std::vector<std::string>;

using ApiGeometry = zv::test::OpenCameraTest;

// CallsOf runs the lambda and gives the camera calls made during it, so an empty list means that
// the export refused by itself.
TEST_F(ApiGeometry, RegionReachesTheCameraUnlessItsEndWrapsRound) {
  EXPECT_EQ(CallsOf([&] { EXPECT_EQ(SetZORVEXResolution(handle_, 8, 4, 640, 480), ZORVEX_SUCCESS); }),
            Calls{"SetChipResolution 8 4 640 480"});
  camera().set_result("SetChipResolution", -1);  // the camera's own bounds refusal comes back
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 4000, 480), ZORVEX_ERROR);
  // With the camera answering success again, an error in the loop below can come from the export's
  // own check alone.
  camera().set_result("SetChipResolution", 0);

  // x + xsize beyond 32 bits would wrap to a small end and pass a camera's bounds test.
  const uint32_t wraps[][4] = {
      {0xFFFFFF00u, 0, 0x200, 16}, {0, 0xFFFFFFF0u, 16, 0x20}, {1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  // In 32 bits the ends would be 0xFFFFFF00 + 0x200 = 0x100 in x, 0xFFFFFFF0 + 0x20 = 0x10 in y,
  // and 1 + 0xFFFFFFFF = 0 in both.
  for (const auto& r : wraps)
    EXPECT_EQ(CallsOf([&] { EXPECT_EQ(SetZORVEXResolution(handle_, r[0], r[1], r[2], r[3]), ZORVEX_ERROR); }),
              Calls{});
  // 0xFFFFFF00 + 0xFF is 0xFFFFFFFF, the largest end that still fits, so the region is passed on
  // and judging it is left to the camera. 4294967040 is 0xFFFFFF00 in decimal.
  EXPECT_EQ(CallsOf([&] { SetZORVEXResolution(handle_, 0xFFFFFF00u, 0, 0xFF, 1); }),
            Calls{"SetChipResolution 4294967040 0 255 1"});
}

// A pair that is not offered, including a mixed one such as 4x2, reports success and sets 1x1.
TEST_F(ApiGeometry, BinsTheCameraDoesNotOfferFallBackOrAreRefused) {
  struct Case {
    uint32_t xbin, ybin;
    uint32_t result;
    uint32_t bin;
  };
  // 2x2 comes first so that the 1x1 after it has a change to show. The columns are the bins asked
  // for, the result, and the bin expected in both directions.
  const Case cases[] = {{2, 2, 0, 2}, {1, 1, 0, 1}, {3, 3, 0, 1}, {0, 0, 0, 1}, {0xFFFFFFFFu, 2, 0, 1}, {4, 2, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetZORVEXBinMode(handle_, c.xbin, c.ybin), c.result) << c.xbin << "x" << c.ybin;
    EXPECT_EQ(camera().camxbin, c.bin);
    EXPECT_EQ(camera().camybin, c.bin);
  }
  // A camera without 2x2 keeps its bins.
  zv::test::TestCameraProfile one_bin = zv::test::full_profile();
  // Without this control 2x2 gives an error and the bins stay at 1, where the unsupported pairs
  // above fall back with success.
  std::erase_if(one_bin.controls, [](const zv::test::TestControl& c) { return c.id == CAM_BIN2X2MODE; });
  ApiRig rig;
  const uint64_t handle = rig.open(1, "TESTCAM-ONEBIN", one_bin);
  EXPECT_EQ(SetZORVEXBinMode(handle, 2, 2), ZORVEX_ERROR);
  EXPECT_EQ(rig.camera(1).camxbin, 1u);
}

// Null outputs are skipped one by one, and a call with nothing but nulls still succeeds.
TEST_F(ApiGeometry, QueriesFillOnlyTheOutputsGiven) {
  double chipw = 0, pixelw = 0;
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  EXPECT_EQ(GetZORVEXChipInfo(handle_, &chipw, nullptr, &imagew, &imageh, &pixelw, nullptr, &bpp), ZORVEX_SUCCESS);
  // 1280 pixels of 3.75 divided by 1000 give a width of 4.8. This value is computed, so it is
  // compared with a tolerance, while the pixel size is handed through and compared exactly.
  EXPECT_DOUBLE_EQ(chipw, 1280 * 3.75 / 1000.0);
  EXPECT_EQ(imagew, 1280u);
  EXPECT_EQ(imageh, 960u);
  EXPECT_EQ(pixelw, 3.75);
  EXPECT_EQ(bpp, 16u);
  EXPECT_EQ(GetZORVEXChipInfo(handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZORVEX_SUCCESS);

  camera().onlyStartX = 5;
  camera().onlySizeY = 900;
  camera().overScanSizeX = 12;
  // The nines differ from the values expected below, so an output left unwritten would be noticed.
  uint32_t a[4] = {9, 9, 9, 9};
  EXPECT_EQ(GetZORVEXEffectiveArea(handle_, &a[0], &a[1], &a[2], &a[3]), ZORVEX_SUCCESS);
  EXPECT_EQ(a[0], 5u);
  EXPECT_EQ(a[3], 900u);
  EXPECT_EQ(GetZORVEXOverScanArea(handle_, &a[0], nullptr, &a[2], nullptr), ZORVEX_SUCCESS);
  // a[0] still held the 5 of the effective area, so the 0 shows that the overscan area has a start
  // of its own.
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(a[2], 12u);
  EXPECT_EQ(GetZORVEXOverScanArea(handle_, nullptr, nullptr, nullptr, nullptr), ZORVEX_SUCCESS);
}

// Each row names an export, the camera calls it must make in order, and the result the caller
// sees.
TEST_F(ApiGeometry, ForwardersPassArgumentsAndResults) {
  struct Case {
    std::string name;
    std::function<double()> call;
    Calls calls;
    // A double holds the 16-bit, 32-bit and floating-point results exactly, so one table serves
    // the different return types.
    double result;
  };
  camera().set_result("SetFineTone", 3);
  camera().set_result("BurstModeStart", -1);  // dropped: the end's result counts
  camera().set_result("BurstModeEnd", 9);
  // The trigger export returns 16 bits, so this -1 is expected as 65535 in the table.
  camera().set_result("SetTrigerFunction", -1);
  camera().set_result("GetReadingProgress", 50);
  // The lambdas run in the loop below, after the results above have been set. The last row expects
  // an error with no camera call at all: setting the trigger mode is refused before the camera.
  const std::vector<Case> cases = {
      {"fine tone", [&] { return SetZORVEXFineTone(handle_, 1, 2, 3, 4); }, {"SetFineTone 1 2 3 4"}, 3},
      {"trigger", [&] { return SetZORVEXTrigerFunction(handle_, 1); }, {"SetTrigerFunction 1"}, 65535},
      {"progress", [&] { return GetZORVEXReadingProgress(handle_); }, {"GetReadingProgress"}, 50.0},
      {"burst range",
       [&] { return SetZORVEXBurstModeStartEnd(handle_, 3, 8); },
       {"BurstModeStart 3", "BurstModeEnd 8"},
       9},
      {"burst count", [&] { return EnableZORVEXBurstCountFun(handle_, 1); }, {"EnableBurstCountFun 1"}, 0},
      {"burst", [&] { return EnableZORVEXBurstMode(handle_, 0); }, {"EnableBurstMode 0"}, 0},
      {"frame counter", [&] { return ResetZORVEXFrameCounter(handle_); }, {"ResetFrameCounter"}, 0},
      {"burst idle", [&] { return SetZORVEXBurstIDLE(handle_); }, {"SetBurstIDLE"}, 0},
      {"burst release", [&] { return ReleaseZORVEXBurstIDLE(handle_); }, {"ReleaseBurstIDLE"}, 0},
      {"bits", [&] { return SetZORVEXBitsMode(handle_, 8); }, {"SetChipBitsMode 8"}, 0},
      {"trigger mode", [&] { return SetZORVEXTrigerMode(handle_, 1); }, {}, ZORVEX_ERROR},
  };
  for (const Case& c : cases) {
    double result = 0;
    EXPECT_EQ(CallsOf([&] { result = c.call(); }), c.calls) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  EXPECT_EQ(TestZORVEXPIDParas(handle_, 1.5, 4.0, 0.25), 0);
  // The middle argument lands in pidti; the three values differ, so a swapped order would show.
  EXPECT_EQ(camera().pidti, 4.0);
  EXPECT_EQ(SetZORVEXDebayerOnOff(handle_, 1), 65535);  // monochrome
  SetZORVEXBufferNumber(3);
}

}  // namespace
