// KITEGUAVAC on its own, with no camera attached (it sends nothing for these): the setters that
// only keep a value or none, the chip output its windows choose, the depth mapping, the focus
// strip, and the frame getters that refuse instead of reporting a frame nobody read.
#include <gtest/gtest.h>

#include <vector>

#include "cameras/usb3/kiteguavac.h"
#include "zorvex.h"

namespace {

constexpr int32_t kRefused = static_cast<int32_t>(ZORVEX_ERROR);

struct Output {
  uint32_t width, height;
};

TEST(KiteGuavaC, TheExposureIsNeitherSentNorKeptAndGainAndOffsetAreKept) {
  KITEGUAVAC cam;
  EXPECT_EQ(cam.camtime.load(), 20000.0);
  EXPECT_EQ(cam.SetChipExposeTime(0, 1500.0), 0);
  EXPECT_EQ(cam.camtime.load(), 20000.0);
  EXPECT_EQ(cam.SetChipGain(0, 77.0), 0);
  EXPECT_EQ(cam.camgain.load(), 77.0);
  EXPECT_EQ(cam.SetChipOffset(0, 300.0), 0);
  EXPECT_EQ(cam.camoffset.load(), 300.0);
  EXPECT_EQ(cam.isgainupdate.load(), 0);
  EXPECT_EQ(cam.isexposureupdate.load(), 0);
}

// Windows in order on one camera: the chip output each leaves, and the image and region.
TEST(KiteGuavaC, TheChipOutputFollowsTheWindowAndTheMode) {
  struct Case {
    uint8_t stream;
    uint32_t x, y, xsize, ysize;
    Output output;
  };
  const Case cases[] = {
      {1, 0, 0, 300, 200, {0, 0}},          // small before anything: the output as it was
      {1, 0, 0, 1952, 1237, {1952, 1237}},  // the whole sensor
      {1, 0, 0, 300, 200, {1952, 1237}},    // small: unchanged
      {1, 10, 20, 800, 600, {3096, 2095}},  // mid-sized
      {1, 0, 0, 1280, 960, {3096, 2095}},
      {1, 0, 0, 1952, 200, {3096, 2095}},   // full width alone is not the full size
      {1, 0, 0, 320, 240, {3096, 2095}},
      {1, 0, 0, 319, 240, {3096, 2095}},    // small again: unchanged
      {1, 0, 0, 1952, 1237, {1952, 1237}},
      {0, 0, 0, 1952, 1237, {3096, 2095}},  // single frames: always the whole output
      {0, 0, 0, 100, 100, {3096, 2095}},
  };
  KITEGUAVAC cam;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.stream) << " " << c.x << " " << c.y << " " << c.xsize << "x" << c.ysize);
    cam.SetStreamMode(0, c.stream);
    ASSERT_EQ(cam.SetChipResolution(0, c.x, c.y, c.xsize, c.ysize), 0);
    EXPECT_EQ(cam.chipoutputsizex, c.output.width);
    EXPECT_EQ(cam.chipoutputsizey, c.output.height);
    EXPECT_EQ(cam.chipoutputx, 0u);
    EXPECT_EQ(cam.chipoutputy, 0u);
    EXPECT_EQ(cam.camx, c.xsize);
    EXPECT_EQ(cam.camy, c.ysize);
    EXPECT_EQ((std::vector<uint32_t>{cam.roixstart, cam.roiystart, cam.roixsize, cam.roiysize}),
              (std::vector<uint32_t>{c.x, c.y, c.xsize, c.ysize}));
    EXPECT_EQ((std::vector<uint32_t>{cam.onlyStartX, cam.onlyStartY, cam.onlySizeX, cam.onlySizeY}),
              (std::vector<uint32_t>{c.x, c.y, c.xsize, c.ysize}));
    EXPECT_EQ(cam.overScanSizeX + cam.overScanSizeY, 0u);
    EXPECT_EQ(cam.totalp, 1u);
  }
}

// Off the sensor is refused and changes nothing; bins do not count, since no frame is read.
TEST(KiteGuavaC, AWindowOffTheSensorIsRefusedWhateverTheBins) {
  KITEGUAVAC cam;
  ASSERT_EQ(cam.SetChipResolution(0, 0, 0, 800, 600), 0);
  EXPECT_EQ(cam.SetChipResolution(0, 1, 0, 1952, 1237), kRefused);
  EXPECT_EQ(cam.SetChipResolution(0, 0, 1, 1952, 1237), kRefused);
  EXPECT_EQ(cam.SetChipResolution(0, 0xFFFFFFFFu, 0, 2, 2), kRefused);  // no wrap into range
  EXPECT_EQ(cam.camx, 800u);
  EXPECT_EQ(cam.chipoutputsizex, 3096u);
  ASSERT_EQ(cam.SetChipBinMode(0, 2, 2), 0);
  EXPECT_EQ(cam.SetChipResolution(0, 0, 0, 1952, 1237), 0);
  EXPECT_EQ(cam.chipoutputsizex, 1952u);
}

// 8 stays 8, 12 travels in 16 bits, anything else (16 among them) is 8. The result is the
// parameter resend's, which stops at the traffic step this camera has no setter for.
TEST(KiteGuavaC, TheDepthMapsToEightOrSixteenBits) {
  const std::pair<uint32_t, uint32_t> cases[] = {{8, 8}, {12, 16}, {16, 8}, {10, 8}, {0, 8}};
  KITEGUAVAC cam;
  for (const auto& [bits, cambits] : cases) {
    EXPECT_EQ(cam.SetChipBitsMode(0, bits), -1) << bits;
    EXPECT_EQ(cam.cambits, cambits) << bits;
  }
}

// The 200-line strip around the centre on the 728 x 512 focus image; near the top it starts at
// line 0, near the bottom at the last place it fits.
TEST(KiteGuavaC, TheFocusStripIsClampedToTheFocusImage) {
  const std::pair<uint32_t, uint32_t> cases[] = {{450, 312}, {412, 312}, {413, 312}, {300, 200}, {150, 50},
                                                 {100, 0},   {50, 0},    {0, 0},     {0xFFFFFFFFu, 312}};
  KITEGUAVAC cam;
  for (const auto& [centre, start] : cases) {
    cam.SetChipBinMode(0, 2, 2);
    EXPECT_EQ(cam.SetFocusSetting(0, 900, centre), 0);
    // Region (x, y, w, h), image, bins.
    EXPECT_EQ((std::vector<uint32_t>{cam.roixstart, cam.roiystart, cam.roixsize, cam.roiysize, cam.camx, cam.camy,
                                     cam.camxbin, cam.camybin}),
              (std::vector<uint32_t>{0, start, 728, 200, 728, 512, 1, 1}))
        << centre;
  }
}

// No frame is read: the getters fail and write neither the buffer nor the sizes.
TEST(KiteGuavaC, BothFrameGettersRefuseAndWriteNothing) {
  KITEGUAVAC cam;
  std::vector<uint8_t> buffer(64, 0x5A);
  for (bool live : {true, false}) {
    uint32_t w = 7, h = 7, bpp = 7, channels = 7;
    const int32_t r = live ? cam.GetLiveFrame(0, &w, &h, &bpp, &channels, buffer.data())
                           : cam.GetSingleFrame(0, &w, &h, &bpp, &channels, buffer.data());
    EXPECT_EQ(r, kRefused) << live;
    EXPECT_EQ((std::vector<uint32_t>{w, h, bpp, channels}), (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x5A));
  }
}

}  // namespace
