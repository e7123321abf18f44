/*
 * Checks zv::SoftwareBinning, which adds up the samples of each bin into one output sample, capped
 * at the largest value of the depth, and returns 0, or -1 when it refuses. A table of small frames
 * fixes the arithmetic by hand. The refusal test then shares one output buffer between calls that
 * must leave it untouched. Last, a large random frame is compared with a plain loop once per
 * instruction set, so that vector code has to give the same sums as scalar code.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "image/image_ops.h"
#include "support/frames.h"

namespace {

using zv::test::Bytes;

// Samples are held as 16-bit numbers whatever the depth. The test packs src and expected to bits
// wide just before the call, so an 8-bit case must keep its values at 255 or less.
struct BinCase {
  const char* name;
  unsigned bits;
  uint32_t width, height, xbin, ybin;
  std::vector<uint16_t> src;
  std::vector<uint16_t> expected;
};

TEST(SoftwareBinning, SumsBlocksDropsTheRemainderAndSaturates) {
  std::vector<uint16_t> ramp(25);
  // The ramp reads 1 to 5 in its first row and 21 to 25 in its last. With 2x2 bins the fifth
  // column and fifth row fill no bin, so 5, 10 or 21 to 25 appear in no expected sum.
  for (uint16_t i = 0; i < 25; ++i) ramp[i] = i + 1;
  const BinCase cases[] = {
      {"5x5 in 2x2 bins", 8, 5, 5, 2, 2, ramp, {1 + 2 + 6 + 7, 3 + 4 + 8 + 9, 11 + 12 + 16 + 17, 13 + 14 + 18 + 19}},
      {"four times 100 at 8 bits", 8, 2, 2, 2, 2, {100, 100, 100, 100}, {255}},
      {"just below 8-bit saturation", 8, 2, 2, 2, 2, {60, 60, 60, 75}, {255}},
      {"four times 10000 at 16 bits", 16, 2, 2, 2, 2, {10000, 10000, 10000, 10000}, {40000}},
      {"four times 20000 at 16 bits", 16, 2, 2, 2, 2, {20000, 20000, 20000, 20000}, {65535}},
      {"3x1 bins of an odd row", 16, 7, 1, 3, 1, {1, 2, 3, 400, 500, 600, 9}, {6, 1500}},
      {"a bin larger than the frame", 8, 3, 3, 4, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
      {"7x2 bins, any width", 16, 7, 2, 7, 2, std::vector<uint16_t>(14, 10000), {65535}},
  };
  for (const auto& c : cases) {
    const Bytes src = zv::test::from_samples(c.src, c.bits);
    const Bytes expected = zv::test::from_samples(c.expected, c.bits);
    // The extra bytes lie beyond the size handed to out(), so the call has not been told of them.
    Bytes dst(expected.size() + 2, 0xEE);
    EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = c.width, .height = c.height, .bits = c.bits}),
                                  {.x = c.xbin, .y = c.ybin}, zv::test::out(dst, expected.size())),
              0)
        << c.name;
    EXPECT_EQ(Bytes(dst.begin(), dst.end() - 2), expected) << c.name;
    EXPECT_EQ(dst[dst.size() - 1], 0xEE) << c.name << ": wrote past the result";
  }
}

TEST(SoftwareBinning, RefusesOtherDepthsZeroBinsAndShortBuffers) {
  const Bytes src(16, 1);
  // Four bytes are exactly the 2x2 result of a 4x4 8-bit frame, so the last call, which offers
  // three, is one byte short.
  Bytes dst(4, 0xEE);
  EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = 4, .height = 4, .bits = 12}), {.x = 2, .y = 2},
                                zv::test::out(dst)),
            -1);
  EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}), {.x = 0, .y = 2},
                                zv::test::out(dst)),
            -1);
  EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}), {.x = 2, .y = 0},
                                zv::test::out(dst)),
            -1);
  EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}, src.size() - 1),
                                {.x = 2, .y = 2}, zv::test::out(dst)),
            -1);
  EXPECT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}), {.x = 2, .y = 2},
                                zv::test::out(dst, dst.size() - 1)),
            -1);
  // The refused calls share dst, so this one check covers them together.
  EXPECT_EQ(dst, Bytes(4, 0xEE));
}

// Whole frames wider than the vector blocks and the accumulator chunk, with odd sizes, against
// sums formed one by one, through every instruction set.
TEST(SoftwareBinning, WideOddFramesMatchSumsFormedOneByOne) {
  const uint32_t bins[][2] = {{1, 1}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 2}, {4, 4}, {5, 3}};
  zv::test::for_each_instruction_set([&](const char* isa) {
    for (unsigned bits : {8u, 16u}) {
      const unsigned bps = bits / 8;
      const uint32_t width = 1101, height = 9;
      const Bytes src = zv::test::random_bytes(width * height * bps, bits);
      for (const auto& bin : bins) {
        // Integer division drops the partial bins: 1101 columns in bins of 2 give 550, and 9 rows
        // in bins of 4 give 2.
        const uint32_t xb = bin[0], yb = bin[1], ow = width / xb, oh = height / yb;
        Bytes dst(ow * oh * bps);
        ASSERT_EQ(zv::SoftwareBinning(zv::test::view(src, {.width = width, .height = height, .bits = bits}),
                                      {.x = xb, .y = yb}, zv::test::out(dst)),
                  0);
        const uint32_t max = bits == 8 ? 255 : 65535;
        for (uint32_t r = 0; r < oh; ++r)
          for (uint32_t c = 0; c < ow; ++c) {
            uint32_t sum = 0;
            for (uint32_t dy = 0; dy < yb; ++dy)
              for (uint32_t dx = 0; dx < xb; ++dx) {
                // With 2x3 bins, r = 1, c = 2, dy = 0 and dx = 1 select sample 3 * 1101 + 4 + 1 =
                // 3308.
                const size_t i = (r * yb + dy) * width + c * xb + dx;
                // Capping after each addition gives the same result as capping the full sum,
                // because samples are never negative. 16-bit samples are stored low byte first.
                sum = std::min(max, sum + (bps == 1 ? src[i] : src[2 * i] | src[2 * i + 1] << 8));
              }
            const size_t o = r * ow + c;
            const uint32_t got = bps == 1 ? dst[o] : dst[2 * o] | dst[2 * o + 1] << 8;
            ASSERT_EQ(got, sum) << isa << ", " << bits << " bits, bin " << xb << "x" << yb << " at " << r << "," << c;
          }
      }
    }
  });
}

}  // namespace
