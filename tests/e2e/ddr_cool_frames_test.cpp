// The six DDR-cooled models through the exports against their simulated cameras, at both link
// speeds: found by a scan, opened and initialised, and delivering single frames (out of the
// camera's DDR on CATALPA, the second streamed frame after a begin on FICUS and KAURI) and live
// frames of exactly the size asked, at full size and as a binned window, byte for byte the region
// of the sensor's frame where the sensor puts it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "e2e/ddr_cool_rig.h"

namespace {

using zv::test::DdrCoolModel;
using Case = std::tuple<DdrCoolModel, bool>;  // and super speed

class DdrCoolFrames : public zv::test::DdrCoolRig, public ::testing::WithParamInterface<Case> {
 protected:
  // A single frame in single-frame mode, then a live frame in live mode, of the request.
  void ExpectSingleAndLive(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin) {
    const DdrCoolModel& c = std::get<0>(GetParam());
    for (uint8_t mode : {0, 1}) {
      SCOPED_TRACE(mode == 0 ? "single" : "live");
      ASSERT_EQ(SetZORVEXStreamMode(handle_, mode), ZORVEX_SUCCESS);
      ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS);
      ASSERT_EQ(SetZORVEXResolution(handle_, x, y, w, h), ZORVEX_SUCCESS);
      if (mode == 0) {
        ASSERT_EQ(Single(), ZORVEX_SUCCESS);
      } else {
        ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
        ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
      }
      EXPECT_EQ(w_, w);
      EXPECT_EQ(h_, h);
      EXPECT_EQ(bpp_, 16u);
      // A single frame reads the whole sensor and is cut on the host; live, the sensor reads the
      // window from its origin.
      const uint32_t rx = mode == 0 ? bin * x : 0, ry = c.region_y + (mode == 0 ? bin * y : 0);
      if (mode == 0 && c.single_from_ddr)
        EXPECT_TRUE(IsRegionOfADdrFrame(rx, ry, bin * w, bin * h, bin)) << "not the region of a DDR frame";
      else
        EXPECT_TRUE(IsRegionOfASensorFrame(rx, ry, bin * w, bin * h, bin)) << "not the region of a streamed frame";
      if (mode == 1) {
        ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
      }
    }
  }
};

TEST_P(DdrCoolFrames, FullSizeAndBinnedWindowSingleAndLive) {
  const auto& [c, super_speed] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model, super_speed));
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
  EXPECT_EQ(imagew, c.width);
  EXPECT_EQ(imageh, c.height);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  {
    SCOPED_TRACE("full size");
    ExpectSingleAndLive(0, 0, c.width, c.height, 1);
  }
  {
    SCOPED_TRACE("binned window");
    ExpectSingleAndLive(16, 8, 320, 200, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DdrCoolFrames,
                         ::testing::Combine(::testing::ValuesIn(zv::test::ddr_cool_models()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).model) +
                                  (std::get<1>(info.param) ? "_USB3" : "_USB2");
                         });

}  // namespace
