// The colour DDR-cooled models through the exports against their simulated cameras: a
// demosaiced window, single (out of the camera's DDR on CATALPA, from the stream on FICUS and
// KAURI) and live, byte for byte the sensor's mosaic demosaiced. The stream-sensor frame table
// (stream_sensor_frames_test.cpp) covers the six models' raw frames at both link speeds.
#include <gtest/gtest.h>

#include <string>

#include "e2e/ddr_cool_rig.h"

namespace {

using zv::test::DdrCoolModel;

struct Window {
  const char* name;
  uint32_t x, y, w, h, bin;
};

class DdrCoolRegions : public zv::test::DdrCoolRig {
 protected:
  // A single frame in single-frame mode and a live frame in live mode of the window, each the
  // window's region of a frame the camera streamed or wrote into its DDR.
  void ExpectSingleAndLive(const DdrCoolModel& c, const Window& win) {
    for (uint8_t mode : {0, 1}) {
      SCOPED_TRACE(std::string(win.name) + (mode == 0 ? " single" : " live"));
      const uint32_t bin = win.bin;
      ASSERT_NO_FATAL_FAILURE(TakeFrame(mode, win.x, win.y, win.w, win.h, bin));
      EXPECT_EQ(channels_, demosaic_ ? 3u : 1u);
      // A single frame reads the whole sensor and is cut on the host; live, the sensor reads the
      // window from its place, where its frame starts.
      const uint32_t x = mode == 0 ? bin * win.x : 0, y = c.region_y + (mode == 0 ? bin * win.y : 0);
      const zv::test::FrameOrigin origin =
          mode == 0 ? zv::test::FrameOrigin{} : zv::test::FrameOrigin{bin * win.x, bin * win.y};
      if (mode == 0 && c.single_from_ddr)
        EXPECT_TRUE(IsRegionOfADdrFrame(x, y, bin * win.w, bin * win.h, bin)) << "not the region of a DDR frame";
      else
        EXPECT_TRUE(IsRegionOfASensorFrame(x, y, bin * win.w, bin * win.h, bin, origin))
            << "not the region of a streamed frame";
      if (mode == 1) {
        ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
      }
    }
  }
};

class DdrCoolDemosaic : public DdrCoolRegions, public ::testing::WithParamInterface<const char*> {};

// The colour models deliver the window's three channels, demosaiced from the camera's mosaic.
TEST_P(DdrCoolDemosaic, SingleAndLiveWindow) {
  const DdrCoolModel& c = zv::test::ddr_cool_model(GetParam());
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  const uint32_t pattern = IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN);
  ASSERT_LE(pattern, 3u) << "a colour camera's Bayer pattern code";
  ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), 0);
  demosaic_ = static_cast<uint8_t>(pattern);
  ExpectSingleAndLive(c, {"window", 16, 8, 320, 200, 1});
}

INSTANTIATE_TEST_SUITE_P(ColourModels, DdrCoolDemosaic, ::testing::Values("CATALPAC", "FICUSC", "KAURIC"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
