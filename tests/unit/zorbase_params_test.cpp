// Parameter operations of the base camera and the one double-to-integer conversion they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "camera/saturate.h"
#include "image/image_tables.h"
#include "support/test_camera.h"

namespace {

constexpr uint64_t kNoDevice = 0;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturateTo, TruncatesInRangeAndSaturatesOutside) {
  EXPECT_EQ(zv::saturate_to<int32_t>(2.9), 2);
  EXPECT_EQ(zv::saturate_to<int32_t>(-2.9), -2);
  // NaN has no nearest integer and becomes 0, which is why setters treat it as off.
  EXPECT_EQ(zv::saturate_to<int32_t>(std::nan("")), 0);
  EXPECT_EQ(zv::saturate_to<int32_t>(kInf), INT32_MAX);
  EXPECT_EQ(zv::saturate_to<int32_t>(-kInf), INT32_MIN);
  // A plain cast of 3e9 to int32_t would be undefined behaviour; here the limit 2147483647 comes
  // back.
  EXPECT_EQ(zv::saturate_to<int32_t>(3e9), INT32_MAX);
  // 255.9 truncates into range, while 256.0 is the first value that saturates.
  EXPECT_EQ(zv::saturate_to<uint8_t>(255.9), 255);
  EXPECT_EQ(zv::saturate_to<uint8_t>(256.0), 255);
  EXPECT_EQ(zv::saturate_to<uint8_t>(-0.5), 0);
  EXPECT_EQ(zv::saturate_to<uint32_t>(-1e12), 0u);
  EXPECT_EQ(zv::saturate_to<uint32_t>(4294967295.7), UINT32_MAX);
  EXPECT_EQ(zv::saturate_to<int64_t>(1e19), INT64_MAX);
  EXPECT_EQ(zv::saturate_to<int64_t>(-9.3e18), INT64_MIN);
}

TEST(ZorbaseParams, AutoExposureSelectorsByValue) {
  struct Case {
    double value;
    uint8_t method, mode, on;
  };
  // The value is truncated first, so 6.7 acts as 6. For 1 to 9 the method is (value - 1) / 3 and
  // the mode runs 1, 0, 2 within each group: 5 gives method 1 and mode 0. Zero, 0.4 and NaN switch
  // off, and other values outside the range act like 1.
  const Case cases[] = {
      {0, 0, 1, 0}, {1, 0, 1, 1}, {2, 0, 0, 1}, {3, 0, 2, 1}, {4, 1, 1, 1},  {5, 1, 0, 1},
      {6, 1, 2, 1}, {7, 2, 1, 1}, {8, 2, 0, 1}, {9, 2, 2, 1}, {10, 0, 1, 1}, {6.7, 1, 2, 1},
      {-3, 0, 1, 1}, {std::nan(""), 0, 1, 0}, {kInf, 0, 1, 1}, {0.4, 0, 1, 0},
  };
  // One camera takes the rows in turn, so a selector left over from the row before would show.
  auto cam = std::make_unique<ZORBASE>();
  for (const Case& c : cases) {
    EXPECT_EQ(cam->SetAutoExposure(kNoDevice, c.value), 0);
    EXPECT_EQ(cam->aeczonex, c.method) << c.value;
    EXPECT_EQ(cam->aeczoney, c.mode) << c.value;
    EXPECT_EQ(cam->isaec, c.on) << c.value;
  }
}

TEST(ZorbaseParams, ColourOnlySettingsAreRefusedOnMonochrome) {
  auto mono = std::make_unique<ZORBASE>();
  // Preset to 1 so that the refusal must clear the flag, not merely leave it.
  mono->debayeronoff = 1;
  EXPECT_EQ(mono->SetDebayerOnOff(1), -1);
  EXPECT_EQ(mono->debayeronoff, 0);
  EXPECT_EQ(mono->SetAutoWhiteBalance(kNoDevice, 1), -1);
  EXPECT_EQ(mono->isawb, 0);
  EXPECT_EQ(mono->awbcount, 0);

  auto colour = std::make_unique<ZORBASE>();
  colour->bayerpattern = 3;
  EXPECT_EQ(colour->SetDebayerOnOff(1), 0);
  EXPECT_EQ(colour->debayeronoff, 1);
  EXPECT_EQ(colour->SetAutoWhiteBalance(kNoDevice, 1.5), 0);
  EXPECT_EQ(colour->isawb, 1);
  // Switching on loads the counter with 15; the 1.5 was enough to count as on.
  EXPECT_EQ(colour->awbcount, 15);
  // NaN is accepted as a valid call, yet it switches the balance off.
  EXPECT_EQ(colour->SetAutoWhiteBalance(kNoDevice, std::nan("")), 0);
  EXPECT_EQ(colour->isawb, 0);
  colour->bayerpattern = 5;  // not a pattern
  EXPECT_EQ(colour->SetAutoWhiteBalance(kNoDevice, 1), -1);
}

TEST(ZorbaseParams, ValueSwitchesTakeTheirExactValues) {
  auto cam = std::make_unique<ZORBASE>();
  struct Case {
    double value;
    int32_t vcam_result;
    uint8_t on;
  };
  // Only an exact 1.0 switches on. 0.5 and 2.0 mean off, and SetVcamOnoff reports them as -1.
  for (const Case& c : {Case{1.0, 0, 1}, Case{0.0, 0, 0}, Case{0.5, -1, 0}, Case{2.0, -1, 0}}) {
    EXPECT_EQ(cam->SetVcamOnoff(kNoDevice, c.value), c.vcam_result) << c.value;
    EXPECT_EQ(cam->isvcam, c.on);
    cam->SetLPMode(kNoDevice, c.value);
    EXPECT_EQ(cam->islpmode, c.on);
    cam->SetCamViewMode(kNoDevice, c.value);
    EXPECT_EQ(cam->camviewmode, c.on);
  }
  // This switch truncates instead: 0.9 becomes 0 and is off, while any nonzero whole number, even
  // -1, is on.
  cam->SetFocusCandyOnOff(kNoDevice, 0.9);
  EXPECT_EQ(cam->isfocus, 0);
  cam->SetFocusCandyOnOff(kNoDevice, -1);
  EXPECT_EQ(cam->isfocus, 1);
  cam->SetGPSOn(kNoDevice, 2);
  EXPECT_EQ(cam->gpson, 0);
  cam->SetGPSOn(kNoDevice, 1);
  EXPECT_EQ(cam->gpson, 1);
}

TEST(ZorbaseParams, AmpvOffReappliesTheExposure) {
  auto cam = std::make_unique<zv::test::TestCamera>();
  cam->camtime = 5000;
  // The exposure setter is made to fail so that the 0 below shows its result being ignored.
  cam->set_result("SetChipExposeTime", -1);
  EXPECT_EQ(cam->SetAMPV(kNoDevice, 0.0), 0);  // whatever the exposure setter says
  EXPECT_EQ(cam->calls(), (std::vector<std::string>{"SetChipExposeTime 5000"}));
  EXPECT_EQ(cam->GetAMPV(), 0.0);
}

TEST(ZorbaseParams, ImageSettingsRebuildTheLookupTableForTheOutputDepth) {
  auto cam = std::make_unique<ZORBASE>();
  // The depth sets the scale: with 8 bits full scale is 255, so brightness 0.5 adds 127.5.
  cam->cambits = 8;
  cam->SetBrightness(kNoDevice, 0.5);
  EXPECT_EQ(cam->lut.table()->entries[10], 137u);  // 10 + 127.5, truncated
  EXPECT_EQ(cam->lut.table()->entries[200], 255u);
  // Brightness returns to neutral before gamma is tried, so that gamma alone shapes the next
  // table: 128 * 128 / 255 is 64.25, stored as 64.
  cam->SetBrightness(kNoDevice, 0.0);
  cam->SetGamma(kNoDevice, 2.0);
  EXPECT_EQ(cam->lut.table()->entries[128], 64u);
  cam->SetGamma(kNoDevice, 1.0);
  cam->SetContrast(kNoDevice, 1.0);
  EXPECT_EQ(cam->lut.table()->entries[100], 72u);
  EXPECT_EQ(cam->GetContrast(), 1.0);
  // Changing cambits does not rebuild the table by itself; the next setter call does. With all
  // settings neutral the 16-bit table then maps 40000 to itself.
  cam->cambits = 16;
  cam->SetContrast(kNoDevice, 0.0);
  EXPECT_EQ(cam->lut.table()->entries[40000], 40000u);
}

// A frame reader maps frames while the application's thread changes brightness, contrast and
// gamma: every frame comes out mapped by one whole table, one the settings passed through.
TEST(ZorbaseParams, EveryFrameIsMappedByOneWholeTableWhileTheSettingsChange) {
  constexpr double kBrightness[] = {0.0, 0.1}, kContrast[] = {0.0, 0.5}, kGamma[] = {1.0, 0.6};
  std::vector<uint16_t> frame(65536);  // every 16-bit value once, in the machine's order
  // The input holds each value v at index v, so after mapping in place frame[v] is the table's
  // entry for v. A mapped frame is thus a full copy of the table used.
  auto map = [&](zv::ImageLut& lut) {
    std::iota(frame.begin(), frame.end(), uint16_t{0});
    zv::ImgProcess_Contrast_Brightness_Gamma(lut, reinterpret_cast<uint8_t*>(frame.data()), 2 * frame.size(), 65536,
                                             1, 16);
  };
  std::vector<std::vector<uint16_t>> tables;  // the eight the settings can make
  for (double b : kBrightness)
    for (double c : kContrast)
      for (double g : kGamma) {
        // These reference tables are built without a camera and before the second thread starts.
        zv::ImageLut lut;
        zv::ImgProcess_UpdateLUT(lut, 16, b, c, g);
        map(lut);
        tables.push_back(frame);
      }
  auto cam = std::make_unique<ZORBASE>();
  cam->cambits = 16;
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread application([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Each setting gets its turn before the pick flips: i = 0 to 2 applies the first values, i =
      // 3 to 5 the second. In between, the combinations are mixed, yet still among the eight.
      const int pick = i / 3 % 2;
      if (i % 3 == 0) cam->SetBrightness(kNoDevice, kBrightness[pick]);
      if (i % 3 == 1) cam->SetContrast(kNoDevice, kContrast[pick]);
      if (i % 3 == 2) cam->SetGamma(kNoDevice, kGamma[pick]);
      changes.fetch_add(1);
    }
  });
  int frames = 0, torn = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both counts must be reached, so that frames and changes really overlap; the deadline keeps a
  // stalled thread from hanging the test.
  while ((frames < 200 || changes.load() < 50) && std::chrono::steady_clock::now() < deadline) {
    map(cam->lut);
    // A frame mixed from two tables equals none of the eight.
    if (std::find(tables.begin(), tables.end(), frame) == tables.end()) ++torn;
    ++frames;
  }
  stop.store(true);
  // The thread uses local variables by reference, so it must end before they go out of scope.
  application.join();
  EXPECT_GE(changes.load(), 50);
  EXPECT_EQ(torn, 0) << "of " << frames << " frames";
}

TEST(ZorbaseParams, GeometryQueriesReportTheMembers) {
  auto cam = std::make_unique<zv::test::TestCamera>();
  cam->overScanStartX = 1;
  cam->overScanSizeY = 4;
  cam->onlyStartY = 6;
  cam->onlySizeX = 7;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  cam->GetOverScanArea(&a, &b, &c, &d);
  // Each answer becomes one decimal digit: 1, 0, 0, 4. A swapped pair would change the number.
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1004u);
  cam->GetEffectiveArea(&a, &b, &c, &d);
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 670u);
  double chipw = 0, chiph = 0, pw = 0, ph = 0;
  uint32_t w = 0, h = 0, bpp = 0;
  cam->GetChipInfo(&chipw, &chiph, &w, &h, &pw, &ph, &bpp);
  // 1280 pixels of 3.75 micrometres are 4.8 millimetres, and 960 are 3.6.
  EXPECT_DOUBLE_EQ(chipw, 4.8);
  EXPECT_DOUBLE_EQ(chiph, 3.6);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 960u);
  EXPECT_EQ(pw, 3.75);
  EXPECT_EQ(ph, 3.75);
  EXPECT_EQ(bpp, 16u);
}

TEST(ZorbaseParams, RawRequestsRefuseMissingData) {
  auto cam = std::make_unique<ZORBASE>();
  // A length with a null buffer is refused in both directions.
  EXPECT_EQ(cam->VendRequestWrite(kNoDevice, 0xD8, 0, 0, 4, nullptr), -1);
  EXPECT_EQ(cam->VendRequestRead(kNoDevice, 0xCA, 0, 0, 16, nullptr), -1);
}

}  // namespace
