/*
 * Checks zv::EqualizeDualADLevels, which cuts a vertical band out of a frame in place, packs the
 * remaining columns into shorter rows, and returns 0 if both sides of the band hold light or -1 if
 * one does not. A result of -1 for a dark side still leaves the band cut out, while a refused call
 * also gives -1 but changes nothing. The tests therefore compare the frame as well as the return
 * value. Helpers number the samples and build the packed frame independently.
 */
#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "support/frames.h"

namespace {

using zv::test::Bytes;

// Sample (r, c) of a width-wide frame is r * 20 + c + base.
std::vector<uint16_t> numbered(uint32_t width, uint32_t height, uint16_t base) {
  std::vector<uint16_t> s;
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) s.push_back(static_cast<uint16_t>(r * 20 + c + base));
  return s;
}

// The frame with columns [bandx, bandx + bandwidth) removed, rows packed.
std::vector<uint16_t> without_band(const std::vector<uint16_t>& s, uint32_t width, uint32_t bandx, uint32_t bandwidth) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < s.size(); ++i)
    if (i % width < bandx || i % width >= bandx + bandwidth) out.push_back(s[i]);
  return out;
}

struct BandCase {
  const char* name;
  unsigned depth;
  uint32_t width, height, bandx, bandwidth;
  uint16_t base;
  int32_t result;
};

TEST(EqualizeDualADLevels, CutsTheBandIntoPackedRowsAndChecksBothHalvesHaveLight) {
  // In the last two cases the band touches an edge, so one side has no columns at all and counts
  // as dark.
  const BandCase cases[] = {
      {"8-bit, odd result width", 8, 7, 3, 3, 2, 2, 0},
      {"16-bit", 16, 9, 4, 4, 3, 1000, 0},
      {"no band", 8, 5, 2, 2, 0, 5, 0},
      {"dark left half", 8, 7, 3, 0, 2, 2, -1},
      {"band to the right edge", 16, 6, 2, 3, 3, 9, -1},
  };
  for (const auto& c : cases) {
    const auto samples = numbered(c.width, c.height, c.base);
    Bytes frame = zv::test::from_samples(samples, c.depth);
    // Copied before the call because the frame is edited in place. In the first case the result
    // takes 5 * 3 = 15 bytes, and the 2 * 3 = 6 bytes after it must keep their old contents.
    const Bytes tail(frame.end() - c.bandwidth * c.height * c.depth / 8, frame.end());
    EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = c.width, .height = c.height, .bits = c.depth}),
                                       {.x = c.bandx, .width = c.bandwidth}),
              c.result)
        << c.name;
    Bytes expected = zv::test::from_samples(without_band(samples, c.width, c.bandx, c.bandwidth), c.depth);
    expected.insert(expected.end(), tail.begin(), tail.end());  // the bytes after the result are left
    EXPECT_EQ(frame, expected) << c.name;
  }
}

TEST(EqualizeDualADLevels, ABlackRightHalfGivesMinusOneButTheBandIsStillCut) {
  const uint32_t width = 5120, height = 3, bandx = 2560, band = 141;
  std::vector<uint16_t> s(width * height, 0);
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < bandx + band; ++c) s[r * width + c] = static_cast<uint16_t>(c < bandx ? 50 : 255);
  // The band holds 255 although everything right of it is 0, so light inside the band must not be
  // counted for the right half.
  Bytes frame = zv::test::from_samples(s, 8);
  EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = width, .height = height, .bits = 8}),
                                     {.x = bandx, .width = band}),
            -1);
  const uint32_t out_w = width - band;  // 4979 columns, rows not padded
  for (uint32_t r = 0; r < height; ++r) {
    // Rows start 4979 bytes apart, so from the second row on these reads also prove the packing.
    // Column 2560 would show 255 if the band were still there.
    EXPECT_EQ(frame[r * out_w], 50) << r;
    EXPECT_EQ(frame[r * out_w + bandx - 1], 50) << r;
    EXPECT_EQ(frame[r * out_w + bandx], 0) << r;
    EXPECT_EQ(frame[r * out_w + out_w - 1], 0) << r;
  }
}

TEST(EqualizeDualADLevels, RefusesBandsOutsideTheFrameOtherDepthsAndShortBuffers) {
  // 32 bytes hold 8x2 samples at 16 bits, so the 8-bit calls have room to spare and are refused
  // for their band alone.
  Bytes frame = zv::test::random_bytes(2 * 8 * 2, 3);
  const Bytes before = frame;
  // 6 + 3 = 9 is one column past the width of 8.
  EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = 8, .height = 2, .bits = 8}), {.x = 6, .width = 3}),
            -1);
  // An empty band still has to start inside the frame.
  EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = 8, .height = 2, .bits = 8}), {.x = 9, .width = 0}),
            -1);
  // In 32 bits 2 + 0xFFFFFFFF wraps to 1, which would pass a simple comparison with the width.
  EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = 8, .height = 2, .bits = 8}),
                                     {.x = 2, .width = 0xFFFFFFFFu}),
            -1);
  EXPECT_EQ(
      zv::EqualizeDualADLevels(zv::test::view(frame, {.width = 8, .height = 2, .bits = 12}), {.x = 2, .width = 2}), -1);
  EXPECT_EQ(zv::EqualizeDualADLevels(zv::test::view(frame, {.width = 8, .height = 2, .bits = 16}, frame.size() - 1),
                                     {.x = 2, .width = 2}),
            -1);
  EXPECT_EQ(frame, before);
}

}  // namespace
