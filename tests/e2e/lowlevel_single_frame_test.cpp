// Each low-level model end to end through the exports against its simulated camera: found,
// opened and initialised for single frames, then a whole-output single frame of exactly the
// reported size that equals the simulator's raster after re-alignment and byte order. Each row
// runs in its own process (GARNET's frame is 97 MB). Then CALCITE's 8-bit frame, EPIDOTE's region,
// binning and read modes on frames, GPS rows kept off single frames, and the refusals that leave
// the caller's buffer alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "support/frame_buffer.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

class LowLevelSingleFrame : public LowLevelCameraTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LowLevelSingleFrame, IsTheSimulatorsRasterAtTheReportedSize) {
  Open(GetParam(), 0);
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), 0u);
  // Left uninitialised but for a mark past the frame: the buffer is several whole frames, and
  // filling it all costs more than the frame under the sanitizers.
  const size_t length = GetZORVEXMemLength(handle_), frame_bytes = size_t{imagew} * imageh * 2;
  ASSERT_GT(length, frame_bytes);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
  const std::span<uint8_t> out(buffer.get(), length);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(frame_bytes),
            out.begin() + static_cast<std::ptrdiff_t>(std::min(length, frame_bytes + 4096)), uint8_t{0xCC});
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0, depth = 0, channels = 0;
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &depth, &channels, out.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, imagew);
  EXPECT_EQ(h, imageh);
  EXPECT_EQ(depth, 16u);
  EXPECT_EQ(channels, 1u);
  const std::vector<uint8_t> expected = expected_single_raster();
  ASSERT_EQ(expected.size(), size_t{w} * h * 2);
  ASSERT_GE(out.size(), expected.size());
  // Compared in place with memcmp, which the sanitizers check as one range (this frame is up to
  // 97 MB); the first difference is looked for only when there is one.
  if (std::memcmp(expected.data(), out.data(), expected.size()) != 0) {
    const auto diff = std::mismatch(expected.begin(), expected.end(), out.begin());
    ADD_FAILURE() << "first difference at byte " << (diff.first - expected.begin());
  }
  EXPECT_EQ(out[expected.size()], 0xCC);  // nothing past the frame
  EXPECT_EQ(camera().singleframestatus.load(), 5);
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelSingleFrame,
                         ::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "CALCITE", "SALLOWPRO"),
                         [](const auto& info) { return std::string(info.param); });

// CALCITE's own DDR loop waits for the fill of the frame's depth: after a change to 8 bits the
// frame comes whole and re-aligned at 8 bits (a 2-byte estimate would wait out its limit).
TEST_F(LowLevelCameraTest, AnEightBitCalciteFrameIsTheSimulatorsRaster) {
  Open("CALCITE", 0);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  zv::test::FrameBuffer out(GetZORVEXMemLength(handle_));
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0, depth = 0, channels = 0;
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &depth, &channels, out.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>({w, h, depth}), std::vector<uint32_t>({2112, 2048, 8}));
  const std::vector<uint8_t> expected = expected_single_raster();
  ASSERT_EQ(expected.size(), size_t{2112} * 2048);
  EXPECT_EQ(std::memcmp(expected.data(), out.data(), expected.size()), 0);
}

class EpidoteFrames : public LowLevelCameraTest {
 protected:
  // A single frame; its result, the frame in out_. A read that must leave the caller's buffer
  // alone is given one holding 0xCC all through.
  uint32_t Expose(bool marked = false) {
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
    if (marked) out_.mark(0, out_.size(), 0xCC);
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_SUCCESS) return ZORVEX_ERROR;
    return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data());
  }
  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(EpidoteFrames, ARegionIsCutFromTheWholeOutputInEachReadMode) {
  Open("EPIDOTE", 0);
  for (uint32_t mode : {0u, 1u}) {
    ASSERT_EQ(SetZORVEXReadMode(handle_, mode), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 640, 480), ZORVEX_SUCCESS);
    ASSERT_EQ(Expose(), ZORVEX_SUCCESS) << mode;
    EXPECT_EQ(w_, 640u);
    EXPECT_EQ(h_, 480u);
    const std::vector<uint8_t> whole = expected_single_raster();
    EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 640 * 480 * 2),
              cut(whole, mode == 0 ? 4096 : 2048, 2, 100, 50, 640, 480))
        << "read mode " << mode;
  }
}

// The GPS rows belong to live frames only: a single frame with GPS on is the region, not the raw frame's first rows.
TEST_F(EpidoteFrames, ASingleFrameWithGpsOnCarriesNoGpsRows) {
  Open("EPIDOTE", 0);
  ASSERT_EQ(camera().SetGPSOn(handle_, 1), 0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 640 * 480 * 2),
            cut(expected_single_raster(), 4096, 2, 100, 50, 640, 480));
}

TEST_F(EpidoteFrames, Binning2x2ReadsTwiceTheRegionAndReportsItsBinnedSize) {
  Open("EPIDOTE", 0);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 256), ZORVEX_SUCCESS);
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 512u);
  EXPECT_EQ(h_, 256u);
  EXPECT_EQ(camera().roixsize, 1024u);
}

// A read mode changed on the camera object without the region applied again: the output still
// has the old mode's width, so the frame is refused and the caller's buffer stays as it was;
// applying the region again works.
TEST_F(EpidoteFrames, AStaleWidthAfterAReadModeChangeIsRefusedThenTheRegionAgainWorks) {
  Open("EPIDOTE", 0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 2048, 2048), ZORVEX_SUCCESS);
  ASSERT_EQ(camera().chipoutputsizex, 4096u);
  ASSERT_EQ(camera().SetZORVEXReadMode(handle_, 1), 0);
  EXPECT_EQ(Expose(true), ZORVEX_ERROR);
  EXPECT_TRUE(std::all_of(out_.begin(), out_.end(), [](uint8_t b) { return b == 0xCC; }));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 2048, 2048), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().chipoutputsizex, 2048u);
  EXPECT_EQ(Expose(), ZORVEX_SUCCESS);
}

// The camera sends no head: the frame is an error, not a blank image delivered as a success.
TEST_F(EpidoteFrames, AFrameWithoutItsHeadIsAnError) {
  Open("EPIDOTE", 0, 20, {.head = false});
  EXPECT_EQ(Expose(true), ZORVEX_ERROR);
  EXPECT_TRUE(std::all_of(out_.begin(), out_.end(), [](uint8_t b) { return b == 0xCC; }));
}

TEST_F(EpidoteFrames, AFailedTransferIsAnError) {
  Open("EPIDOTE", 0, 20, {.failed_packet = 3});
  EXPECT_EQ(Expose(), ZORVEX_ERROR);
}

}  // namespace
