// SASSAFRAS frames through the exports: single frames out of the DDR memory, cut from the full
// width below the trim rows, equal to the simulated sensor's raster; a read that finds no frame
// is an error; live frames at 8 bits of the row window, with the frame after a change dropped
// (its byte count returned) and the next one delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "e2e/sassafras_rig.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

class SassafrasFrames : public zv::test::SassafrasCamera {
 protected:
  // The caller's buffer of a whole-sensor frame, left uninitialised: zeroing hundreds of megabytes
  // that the frame then overwrites costs more than the frame under the sanitizers.
  static std::unique_ptr<uint8_t[]> Uninitialised(size_t bytes) { return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]); }
  // The next answer of the live getter other than "no frame yet".
  uint32_t NextLive(zv::test::FrameBuffer& frame, uint32_t& w, uint32_t& h) {
    uint32_t bpp = 0, channels = 0, got = ZORVEX_ERROR;
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return (got = GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data())) != ZORVEX_ERROR; },
        std::chrono::seconds(10)));
    return got;
  }
};

TEST_F(SassafrasFrames, SingleFramesAreTheRegionOfTheSensorBelowTheTrimRows) {
  struct Case {
    const char* model;
    uint32_t x, y, xsize, ysize;
    bool ignore_overscan;
    uint32_t column;  // where the region starts in the frame as read
  };
  const std::vector<Case> cases = {
      {"SASSAFRASM", 100, 200, 640, 480, false, 100},
      {"SASSAFRASC", 0, 6322, 9600, 100, false, 0},     // the last rows, full width
      {"SASSAFRASM", 100, 0, 1000, 100, true, 124},     // the overscan columns skipped
      {"SASSAFRASC", 0, 1000, 9600, 300, true, 0},      // full width: moved back to column 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.x << "," << c.y << " " << c.xsize << "x" << c.ysize);
    Open(c.model, 5);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, c.ignore_overscan ? 1 : 0), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.xsize, c.ysize), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
    const std::unique_ptr<uint8_t[]> image = Uninitialised(GetZORVEXMemLength(handle_));
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image.get()), ZORVEX_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>({w, h, bpp, channels}), std::vector<uint32_t>({c.xsize, c.ysize, 16, 1}));
    const zv::sim::FrameShape shape = model().single_shape();
    EXPECT_EQ(shape.height, std::max(34 + c.ysize, 300u)) << "the rows the window asked for";
    EXPECT_EQ(shape.first_row, c.y) << "from the region's first row";
    EXPECT_TRUE(IsLastFrameRegion(image.get(), w, h, 2, c.column, 34));
    TearDown();
  }
}

TEST_F(SassafrasFrames, AFrameBeforeAnyRegionIsTheWholeSensorBelowTheTrimRows) {
  Open("SASSAFRASC", 5);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  const std::unique_ptr<uint8_t[]> image = Uninitialised(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image.get()), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>({w, h}), std::vector<uint32_t>({9600, 6422}));
  EXPECT_EQ(model().single_shape().height, 6456u);
  EXPECT_TRUE(IsLastFrameRegion(image.get(), w, h, 2, 0, 34));
}

TEST_F(SassafrasFrames, AReadThatFindsNoFrameIsAnErrorAndLeavesTheBufferAlone) {
  Open("SASSAFRASM", 5);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  model().set_knobs({.head = false});
  std::vector<uint8_t> image(GetZORVEXMemLength(handle_), 0xAB);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(camera().BeginSingleExposure(handle_), 0);
  EXPECT_EQ(camera().GetSingleFrame(handle_, &w, &h, &bpp, &channels, image.data()), -1);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0xAB), static_cast<ptrdiff_t>(image.size()));
  EXPECT_NE(camera().singleframestatus, 5) << "not delivered";
}

TEST_F(SassafrasFrames, LiveDropsTheFrameAfterAGainChange) {
  Open("SASSAFRASC", 5, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 100, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().chipoutputsizey, 134u);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0;
  // The initialisation's settings count as a change: at most one frame goes before the first.
  uint32_t first = NextLive(frame, w, h);
  if (first != 0) first = NextLive(frame, w, h);
  ASSERT_EQ(first, 0u);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 100u);

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 40), ZORVEX_SUCCESS);
  EXPECT_EQ(NextLive(frame, w, h), 9600u * 134) << "dropped, its length returned";
  EXPECT_EQ(NextLive(frame, w, h), 0u);
  EXPECT_EQ(NextLive(frame, w, h), 0u);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
