// The low-level models' geometry through the exports: a region repeated after a bin change is the
// binned region, not the one of the bins before; CALCITE's memory length; SALLOWPRO's chip width in
// each read mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "support/frame_buffer.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

class LowLevelBinnedRegion : public LowLevelCameraTest, public ::testing::WithParamInterface<const char*> {};

// The same request under other bins is another window: bin 2 reads 2000 x 2000 pixels and
// delivers 1000 x 1000, whatever was applied at bin 1.
TEST_P(LowLevelBinnedRegion, TheSameRequestAfterABinChangeKeepsItsSize) {
  Open(GetParam(), 0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 1000), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixsize, 2000u);
  EXPECT_EQ(camera().roiysize, 2000u);
  zv::test::FrameBuffer out(GetZORVEXMemLength(handle_));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, 1000u);
  EXPECT_EQ(h, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelBinnedRegion, ::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "CALCITE"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(LowLevelCameraTest, CalciteMemoryLengthCountsThreeBytesAPixel) {
  Open("CALCITE", 0);
  EXPECT_EQ(GetZORVEXMemLength(handle_), 2212u * 2148u * 3u);  // 14,254,128
}

TEST_F(LowLevelCameraTest, SallowProChipWidthFollowsTheReadMode) {
  Open("SALLOWPRO", 0);
  struct Case {
    uint32_t mode;
    uint32_t width;
  };
  for (const Case c : {Case{1, 2048}, Case{0, 4096}}) {
    ASSERT_EQ(SetZORVEXReadMode(handle_, c.mode), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    uint32_t imagew = 0, imageh = 0, bpp = 0;
    ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
    EXPECT_EQ(imagew, c.width) << c.mode;
    EXPECT_DOUBLE_EQ(chipw, pixelw * c.width / 1000.0) << c.mode;
    EXPECT_DOUBLE_EQ(chiph, pixelh * 2048 / 1000.0) << c.mode;
    if (c.mode == 1) {
      EXPECT_NEAR(chipw, 22.528, 1e-9);
    }
  }
}

}  // namespace
