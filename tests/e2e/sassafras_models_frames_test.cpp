// Single frames of the SASSAFRAS-pattern models beside SASSAFRAS through the exports: each model's
// region out of its row window equal to the simulated sensor's raster (at 16 bits, and at 8 where
// the fill estimate counts the depth), and OSAGEVALE's own DDR read: a head late in the read
// clears the frame, a frame without a head and a cancel in the fill wait are errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "e2e/sassafras_rig.h"
#include "platform/win32/hooks.h"
#include "zorvex.h"

namespace {

class SassafrasModelFrames : public zv::test::SassafrasCamera {
 protected:
  // The region's frame at most: three channels of 16 bits (the chip's buffer of the largest
  // sensors is hundreds of megabytes).
  static std::vector<uint8_t> Buffer(uint32_t xsize, uint32_t ysize) {
    return std::vector<uint8_t>(size_t{xsize} * ysize * 6);
  }
};

TEST_F(SassafrasModelFrames, SingleFramesAreTheRegionBelowEachModelsTopRows) {
  struct Case {
    const char* model;
    uint32_t bits;
    uint32_t x, y, xsize, ysize;
    uint32_t first_row;  // the sensor's first image row read, as the A2 start puts it
    uint32_t column;     // where the region starts in the frame as read
    uint32_t top;        // the frame rows above the image
  };
  const std::vector<Case> cases = {
      {"IRONWOODC", 16, 100, 200, 640, 48, 200, 100, 34},
      {"IRONWOODC", 16, 0, 4160, 6280, 50, 4160, 0, 34},  // the last image rows: the rows below are dark
      {"NEEMC", 16, 32, 10, 300, 40, 10, 32, 40},
      {"NEEMC", 8, 32, 4054, 300, 40, 4054, 32, 40},
      {"PAPAYA", 16, 24, 1000, 1600, 136, 1000, 24, 0},
      {"PAPAYA", 8, 0, 3, 100, 100, 3, 0, 0},
      {"MAGNOLIA", 16, 6000, 4800, 512, 70, 4800, 6000, 0},
      {"OSAGEVALE", 16, 100, 50, 1000, 100, 50, 100, 92},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.bits << " bits " << c.x << "," << c.y << " " << c.xsize
                                    << "x" << c.ysize);
    Open(c.model, 5);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_BITSMODE, c.bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.xsize, c.ysize), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
    std::vector<uint8_t> image = Buffer(c.xsize, c.ysize);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image.data()), ZORVEX_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>({w, h, bpp, channels}), std::vector<uint32_t>({c.xsize, c.ysize, c.bits, 1}));
    const zv::sim::FrameShape shape = model().single_shape();
    EXPECT_EQ(shape.height, camera().chipoutputsizey) << "the rows the window asked for";
    EXPECT_EQ(shape.first_row, c.first_row);
    EXPECT_TRUE(IsRegion(image, w, h, c.bits / 8, LastRaster(), camera().rows().width, c.column, c.top));
    TearDown();
  }
}

// OSAGEVALE's loop restarts the frame at a head ending a packet of the first cycle, clearing what
// was copied before it when it lies below 4,096,000 (the third packet ends at 245,759).
TEST_F(SassafrasModelFrames, OsageValeHeadAtTheEndOfTheThirdPacketClearsTheFrame) {
  Open("OSAGEVALE", 5);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  model().set_knobs({.head_packet = 3});
  std::vector<uint8_t> image = Buffer(1000, 100);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  const size_t m = mark();
  const size_t beeps = zv::platform::beeps().size();
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image.data()), ZORVEX_SUCCESS);
  EXPECT_TRUE(IsRegion(image, w, h, 2, LastRaster(), 14304, 0, 92));
  const std::vector<zv::test::Command> sent = commands_since(m);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), zv::test::fpga_write(98, 0)) << "cleared as the transfer starts";
  EXPECT_EQ(zv::platform::beeps().size(), beeps) << "no cue after the read";
}

TEST_F(SassafrasModelFrames, OsageValeFrameWithoutAHeadIsAnError) {
  Open("OSAGEVALE", 5);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  model().set_knobs({.head = false});
  std::vector<uint8_t> image(Buffer(1000, 100).size(), 0xAB);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(camera().BeginSingleExposure(handle_), 0);
  const size_t beeps = zv::platform::beeps().size();
  EXPECT_EQ(camera().GetSingleFrame(handle_, &w, &h, &bpp, &channels, image.data()), -1);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0xAB), static_cast<ptrdiff_t>(image.size()));
  const auto after = zv::platform::beeps();
  ASSERT_EQ(after.size(), beeps + 1) << "the long cue";
  EXPECT_EQ(after.back().frequency, 1000u);
  EXPECT_EQ(after.back().duration, 1000u);
}

}  // namespace
