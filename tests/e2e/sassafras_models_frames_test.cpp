// Single frames of the SASSAFRAS-pattern models beside SASSAFRAS through the exports: each model's
// region out of its row window equal to the simulated sensor's raster (at 16 and at 8 bits; binned
// 2 x 2 and demosaiced on IRONWOODC's mosaic), and
// OSAGEVALE's own DDR read: a head late in the read
// clears the frame, a frame without a head and a cancel in the fill wait are errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "camera/zorbase.h"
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
  // The raster's region (x0, y0, w, h) as the library holds it: samples little-endian.
  static std::vector<uint8_t> HostRegion(const std::vector<uint8_t>& raster, uint32_t raster_width, uint32_t x0,
                                         uint32_t y0, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * 2);
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) {
        const size_t src = (size_t{y} * raster_width + x) * 2;
        out.push_back(raster[src + 1]);
        out.push_back(raster[src]);
      }
    return out;
  }
};

struct SassafrasRegionCase {
  const char* model;
  uint32_t bits;
  uint32_t x, y, xsize, ysize;
  uint32_t first_row;  // the sensor's first image row read, as the A2 start puts it
  uint32_t column;     // where the region starts in the frame as read
  uint32_t top;        // the frame rows above the image
  uint32_t bin = 1;    // the region is in binned pixels; the sensor rows read are unbinned
  bool demosaic = false;
};
void PrintTo(const SassafrasRegionCase& c, std::ostream* os) {
  *os << c.model << " " << c.bits << " bits " << c.x << "," << c.y << " " << c.xsize << "x" << c.ysize << " bin "
      << c.bin << (c.demosaic ? " demosaiced" : "");
}

const SassafrasRegionCase kSassafrasRegionCases[] = {
    {"IRONWOODC", 16, 100, 200, 640, 48, 200, 100, 34},
    {"IRONWOODC", 16, 0, 4160, 6280, 50, 4160, 0, 34},  // the last image rows: the rows below are dark
    {"IRONWOODC", 8, 100, 200, 640, 48, 200, 100, 34},
    {"IRONWOODC", 16, 50, 100, 320, 24, 200, 100, 34, 2},
    {"IRONWOODC", 16, 100, 202, 64, 40, 202, 100, 34, 1, true},
    {"NEEMC", 16, 32, 10, 300, 40, 10, 32, 40},
    {"NEEMC", 8, 32, 4054, 300, 40, 4054, 32, 40},
    {"PAPAYA", 16, 24, 1000, 1600, 136, 1000, 24, 0},
    {"PAPAYA", 8, 0, 3, 100, 100, 3, 0, 0},
    {"MAGNOLIA", 16, 6000, 4800, 512, 70, 4800, 6000, 0},
    {"MAGNOLIA", 8, 100, 10, 512, 70, 10, 100, 0},
    {"OSAGEVALE", 16, 100, 50, 1000, 100, 50, 100, 92},
    // Its own loop waits for the fill of an 8-bit frame, not of a 16-bit one.
    {"OSAGEVALE", 8, 100, 50, 1000, 100, 50, 100, 92},
};

class SassafrasModelRegion : public SassafrasModelFrames, public ::testing::WithParamInterface<SassafrasRegionCase> {};

TEST_P(SassafrasModelRegion, SingleFramesAreTheRegionBelowEachModelsTopRows) {
  const SassafrasRegionCase& c = GetParam();
  Open(c.model, 5);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_BITSMODE, c.bits), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, c.bin, c.bin), ZORVEX_SUCCESS);
  if (c.demosaic) {
    ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), ZORVEX_SUCCESS);
  }
  ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.xsize, c.ysize), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  std::vector<uint8_t> image = Buffer(c.xsize, c.ysize);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>({w, h, bpp, channels}),
            std::vector<uint32_t>({c.xsize, c.ysize, c.bits, c.demosaic ? 3u : 1u}));
  const zv::sim::FrameShape shape = model().single_shape();
  EXPECT_EQ(shape.height, camera().chipoutputsizey) << "the rows the window asked for";
  EXPECT_EQ(shape.first_row, c.first_row);
  const uint32_t width = camera().rows().width;
  EXPECT_EQ(shape.width, width) << "the frame as read is the camera's row width";
  if (c.bin == 1 && !c.demosaic) {
    EXPECT_TRUE(IsLastFrameRegion(image.data(), w, h, c.bits / 8, c.column, c.top));
    return;
  }
  // The unbinned region, binned or demosaiced at 16 bits as the kit's operations do.
  std::vector<uint8_t> region = HostRegion(LastRaster(), width, c.column, c.top, c.xsize * c.bin, c.ysize * c.bin);
  const zv::image::ConstFrameView view{region.data(), region.size(), c.xsize * c.bin, c.ysize * c.bin, 16, 1};
  std::vector<uint8_t> want(size_t{c.xsize} * c.ysize * 2 * (c.demosaic ? 3 : 1));
  if (c.demosaic) {
    ZORBASE::DebayerImage(view, static_cast<uint8_t>(camera().bayerpattern), want);
  } else {
    ASSERT_EQ(ZORBASE::SoftwareBinning(view, {c.bin, c.bin}, want), 0);
  }
  EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin())) << "the frame differs from the region's";
}

// A case a row: under ThreadSanitizer each runs in a process of its own, within its own bound.
INSTANTIATE_TEST_SUITE_P(Rows, SassafrasModelRegion, ::testing::ValuesIn(kSassafrasRegionCases),
                         [](const auto& info) { return std::string(info.param.model) + "_" + std::to_string(info.index); });

// OSAGEVALE's loop restarts the frame at a head ending a packet of the first cycle, clearing what
// was copied before it when it lies below 4,096,000 (the third packet ends at 245,759); the
// capture stops once the frame is delivered.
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
  EXPECT_TRUE(IsLastFrameRegion(image.data(), w, h, 2, 0, 92));
  // 98 cleared as the transfer starts; the capture stopped once, after the frame.
  EXPECT_EQ(commands_since(m), (std::vector<zv::test::Command>{zv::test::fpga_write(98, 0), zv::test::fpga_write(35, 0)}));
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
