// The ten stream-sensor models and the six DDR-cooled ones through the exports against their
// simulated cameras, at both link speeds: found by a scan, opened and initialised, and delivering
// single frames (from the stream, or out of the DDR memory on the cooled CATALPA models) and live
// frames of exactly the size asked, at full size and as a binned window, byte for byte the region
// of the sensor's frame where the sensor puts it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "stream_sensor_rig.h"

namespace {

struct ModelCase {
  const char* model;
  uint32_t width, height;      // the image
  uint32_t region_x, region_y;  // where the image starts in the sensor's frame
  double chip_w, chip_h, pixel;   // as the camera reports them (mm, or um on CATALPA-cool), um
  bool ddr_single = false;        // single frames out of the DDR memory
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }
using Case = std::tuple<ModelCase, bool>;  // and super speed

class StreamSensorFrames : public zv::test::StreamSensorRig, public ::testing::WithParamInterface<Case> {
 protected:
  static constexpr uint64_t kDdrFramesBack = 16;

  // A single frame in single-frame mode, then a live frame in live mode, of the request.
  void ExpectSingleAndLive(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin) {
    const ModelCase& c = std::get<0>(GetParam());
    for (uint8_t mode : {0, 1}) {
      SCOPED_TRACE(mode == 0 ? "single" : "live");
      ASSERT_NO_FATAL_FAILURE(TakeFrame(mode, x, y, w, h, bin));
      // The whole sensor is read for a single frame; live, only the window, which the sensor reads
      // from its place: either way the image shows the window's place on the sensor.
      const uint32_t rx = c.region_x + (mode == 0 ? bin * x : 0), ry = c.region_y + (mode == 0 ? bin * y : 0);
      const zv::test::FrameOrigin origin =
          mode == 0 ? zv::test::FrameOrigin{} : zv::test::FrameOrigin{bin * x, bin * y};
      if (mode == 0 && c.ddr_single) {
        // The FPGA captures two frames into the DDR, numbered on from the last capture; the second
        // of the pair is the exposure.
        std::optional<uint64_t> got;
        for (uint64_t n = 0; n < kDdrFramesBack && !got; ++n)
          if (IsRegionOfFrame(n, rx, ry, bin * w, bin * h, bin, origin)) got = n;
        ASSERT_TRUE(got.has_value()) << "not the sensor's region";
        EXPECT_EQ(*got % 2, 1u) << "not the capture's second frame";
      } else {
        EXPECT_TRUE(IsRegionOfASensorFrame(rx, ry, bin * w, bin * h, bin, origin)) << "not the sensor's region";
      }
      if (mode == 1) {
        ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
      }
    }
  }
};

TEST_P(StreamSensorFrames, FullSizeAndBinnedWindowSingleAndLive) {
  const auto& [c, super_speed] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model, super_speed));
  const ChipInfo info = GetChipInfo();
  EXPECT_EQ(info.image_w, c.width);
  EXPECT_EQ(info.image_h, c.height);
  EXPECT_NEAR(info.chip_w, c.chip_w, 1e-9);
  EXPECT_NEAR(info.chip_h, c.chip_h, 1e-9);
  EXPECT_EQ(info.pixel_w, c.pixel);
  EXPECT_EQ(info.pixel_h, c.pixel);
  {
    SCOPED_TRACE("full size");
    ExpectSingleAndLive(0, 0, c.width, c.height, 1);
  }
  {
    SCOPED_TRACE("binned window");
    ExpectSingleAndLive(16, 8, 320, 200, 2);
  }
}

constexpr ModelCase kModels[] = {
    {"KITECAROBM", 1920, 1200, 0, 11, 11.2512, 7.032, 5.86},  {"KITECAROBC", 1920, 1200, 0, 11, 11.2512, 7.032, 5.86},
    {"CAROBM", 1920, 1200, 0, 11, 11.2512, 7.032, 5.86},      {"CAROBC", 1920, 1200, 0, 11, 11.2512, 7.032, 5.86},
    {"KITECATALPAC", 3056, 2048, 0, 16, 9.993, 8.431, 2.4},   {"KITECATALPAM", 3056, 2048, 0, 16, 9.993, 8.431, 2.4},
    {"KITEEBONYC", 1920, 1200, 16, 29, 15.0, 12.5, 3.75},     {"KITEFICUSC", 1280, 960, 0, 24, 4.8, 3.6, 3.75},
    {"KITEKAURIC", 1920, 1080, 0, 16, 5.568, 3.132, 2.9},     {"KITEKAURIM", 1920, 1080, 0, 16, 5.568, 3.132, 2.9},
    {"CATALPAM", 3056, 2048, 0, 16, 7334.4, 4915.2, 2.4, true},
    {"CATALPAC", 3056, 2048, 0, 16, 7334.4, 4915.2, 2.4, true},
    {"TERNELDERF", 3056, 2048, 0, 16, 7334.4, 4915.2, 2.4, true},
    {"FICUSC", 1280, 960, 0, 24, 10.78, 9.5, 3.75, false},
    {"KAURIM", 1920, 1080, 0, 16, 9.993, 8.431, 2.9, false},
    {"KAURIC", 1920, 1080, 0, 16, 9.993, 8.431, 2.9, false},
};

INSTANTIATE_TEST_SUITE_P(Models, StreamSensorFrames,
                         ::testing::Combine(::testing::ValuesIn(kModels), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).model) +
                                  (std::get<1>(info.param) ? "_USB3" : "_USB2");
                         });

// A cancel only raises flagquit and leaves the stream running: the next exposure starts the
// reader again over the running one and delivers.
class StreamSensorCancel : public zv::test::StreamSensorRig {};

TEST_F(StreamSensorCancel, ExposureAfterACancelDuringLiveDelivers) {
  ASSERT_NO_FATAL_FAILURE(Open("CAROBC"));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  for (auto cancel : {CancelZORVEXExposing, CancelZORVEXExposingAndReadout}) {
    ASSERT_EQ(cancel(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(Single(), ZORVEX_SUCCESS);
    EXPECT_EQ(w_, 640u);
    EXPECT_EQ(h_, 480u);
    EXPECT_TRUE(IsRegionOfASensorFrame(0, 11, 640, 480));
  }
}

// A stop forgets the last window: a depth change after it keeps the current region, never an
// empty window, and live frames come at the region's size.
class StreamSensorDepthAfterStop : public zv::test::StreamSensorRig,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamSensorDepthAfterStop, KeepsTheRegionForTheNextLiveFrames) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 640u);
  EXPECT_EQ(h_, 480u);
  EXPECT_EQ(bpp_, 8u);
}

INSTANTIATE_TEST_SUITE_P(Models, StreamSensorDepthAfterStop,
                         ::testing::Values("CAROBM", "KITECATALPAM", "KITEEBONYC", "KITEFICUSC"));

}  // namespace
