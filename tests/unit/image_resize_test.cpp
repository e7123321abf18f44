/*
 * Checks the bilinear resize in three ways: against samples worked out by hand, against a plain
 * double-precision version of the formula, and through calls that must be refused or do nothing.
 * Inputs are written as sample values, packed into bytes at the wanted depth and passed as views,
 * and results are compared byte for byte. Successful calls mostly get a buffer with one spare byte
 * that the view does not cover, so a write past the result shows. The comparison with the formula
 * runs under each instruction set, and there the bytes must agree exactly, with no tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"

namespace {

using zv::test::Bytes;

// Sizes are in pixels, source before destination. Samples are listed row by row with the channels
// of a pixel side by side, and are held as 16-bit values at both depths.
struct ResizeCase {
  const char* name;
  unsigned bits, channels;
  uint32_t sw, sh, dw, dh;
  std::vector<uint16_t> src, expected;
};

// Output i sits at source position i * (source - 1) / (destination - 1) on each axis, so the first
// and last outputs land on the first and last source samples. The blend of the neighbours is cut
// to an integer, not rounded.
TEST(ZORImgResize, InterpolatesEachChannelBilinearlyAndTruncates) {
  // In "2 channels on their own" the middle pixel sits at 1.5, so it blends (20 + 31) / 2 = 25.5
  // to 25 in the first channel and (100 + 0) / 2 = 50 in the second. In the last case the columns
  // fall on 0, 2 and 4 and the rows on 0 and 2, so samples are picked without blending.
  const ResizeCase cases[] = {
      {"same size is a copy", 8, 1, 3, 2, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"same size, 16 bits, 3 channels", 16, 3, 2, 1, 2, 1, {1000, 2, 3, 40000, 5, 65535}, {1000, 2, 3, 40000, 5, 65535}},
      {"3x3 to 2x2 takes the corners", 8, 1, 3, 3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 7, 9}},
      // Columns 0, 1.5 and 3 of the source; one output row sits on source row 0.
      {"4x2 to 3x1", 8, 1, 4, 2, 3, 1, {10, 20, 31, 40, 99, 99, 99, 99}, {10, 25, 40}},
      {"one output column", 16, 1, 3, 3, 1, 3, {100, 1, 1, 200, 1, 1, 301, 1, 1}, {100, 200, 301}},
      {"2 channels on their own", 8, 2, 4, 1, 3, 1, {10, 200, 20, 100, 31, 0, 40, 50}, {10, 200, 25, 50, 40, 50}},
      {"16-bit weights", 16, 1, 3, 3, 2, 3, {0, 1000, 65535, 0, 0, 0, 0, 0, 0}, {0, 65535, 0, 0, 0, 0}},
      {"3 rows to 2 and 5 columns to 3", 16, 1, 5, 3, 3, 2,
       {0, 100, 200, 300, 400, 1000, 1100, 1200, 1300, 1400, 2000, 2100, 2200, 2300, 2400},
       {0, 200, 400, 2000, 2200, 2400}},
  };
  for (const auto& c : cases) {
    const Bytes src = zv::test::from_samples(c.src, c.bits);
    const Bytes expected = zv::test::from_samples(c.expected, c.bits);
    // The view is given the size without the spare byte, which must still be 0xEE afterwards.
    Bytes dst(expected.size() + 1, 0xEE);
    EXPECT_EQ(
        zv::ZORImgResize(zv::test::view(src, {.width = c.sw, .height = c.sh, .bits = c.bits, .channels = c.channels}),
                         zv::test::view(dst, {.width = c.dw, .height = c.dh, .bits = c.bits, .channels = c.channels},
                                        expected.size())),
        0)
        << c.name;
    EXPECT_EQ(Bytes(dst.begin(), dst.end() - 1), expected) << c.name;
    EXPECT_EQ(dst.back(), 0xEE) << c.name;
  }
}

TEST(ZORImgResize, InterpolatesBetweenRowsAndColumns) {
  // 3x3 to 2x2 lands on the corners; 4x4 to 3x3 puts the middle output at source (1.5, 1.5).
  const Bytes src = {0, 0, 0, 0, 0, 10, 30, 0, 0, 50, 71, 0, 0, 0, 0, 0};
  // The middle output is dst[4]. Its position is 1 * 3 / 2 = 1.5 on both axes, so it takes a
  // quarter each of src[5], src[6], src[9] and src[10]; all other samples are 0, so a wrong
  // neighbour would change the result.
  Bytes dst(9);
  ASSERT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 3, .height = 3, .bits = 8})),
            0);
  EXPECT_EQ(dst[4], 40);  // (10 + 30 + 50 + 71) / 4 = 40.25
}

// The formula as first written, one sample at a time: the fast paths must give these bytes.
Bytes reference_resize(const Bytes& src, const zv::test::Shape& from, uint32_t dw, uint32_t dh) {
  const unsigned bps = from.bits / 8;
  const uint32_t ch = from.channels;
  // Finds the two source samples around output i on one axis and returns the weight of the second.
  // From 4 to 3 samples, i = 1 gives position 1.5, samples 1 and 2, and weight 0.5.
  auto tap = [](uint32_t i, uint32_t src_size, uint32_t dst_size, size_t& first, size_t& second) {
    // A single output takes position 0, which also avoids dividing by zero.
    const double pos = dst_size > 1 ? double(i) * double(src_size - 1) / double(dst_size - 1) : 0.0;
    first = static_cast<size_t>(std::floor(pos));
    // At the last sample there is no next one, so both taps are the same. The position is then
    // whole and the weight 0.
    second = first + 1 > src_size - 1 ? first : first + 1;
    return pos - double(first);
  };
  auto sample = [&](size_t y, size_t x, uint32_t c) {
    const size_t i = (y * from.width + x) * ch + c;
    // Samples wider than a byte are stored low byte first. The shift binds tighter than the OR,
    // and the OR belongs to the second branch of the conditional.
    return double(bps == 1 ? src[i] : src[2 * i] | src[2 * i + 1] << 8);
  };
  Bytes out(size_t{dw} * dh * ch * bps);
  for (uint32_t i = 0; i < dh; ++i) {
    size_t r0, r1;
    const double fy = tap(i, from.height, dh, r0, r1);
    for (uint32_t j = 0; j < dw; ++j) {
      size_t c0, c1;
      const double fx = tap(j, from.width, dw, c0, c1);
      for (uint32_t c = 0; c < ch; ++c) {
        // The order of the products and sums is part of the expected result. Each step rounds in
        // double, and a blend that ends just below an integer is truncated to the one beneath it,
        // so rearranging the terms can change bytes.
        const double value = sample(r0, c0, c) * (1 - fx) * (1 - fy) + sample(r0, c1, c) * fx * (1 - fy) +
                             sample(r1, c0, c) * (1 - fx) * fy + sample(r1, c1, c) * fx * fy;
        const auto v = static_cast<uint32_t>(value);
        const size_t o = (size_t{i} * dw + j) * ch + c;
        if (bps == 1) {
          out[o] = static_cast<uint8_t>(v);
        } else {
          out[2 * o] = static_cast<uint8_t>(v);
          out[2 * o + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }
  return out;
}

// Frames through every instruction set: shrinks by 2, by a little, by a lot (samples too far apart
// for one vector window), to one row or column, rows narrower than a window, odd sizes, 1 to 4
// channels. Besides random samples, frames whose values sit on or next to integers, where a value
// worked in float could truncate the other way: flat ones (the weights sum just below 1, which
// truncation shows), zero, and ramps whose blend is the source position itself.
TEST(ZORImgResize, EveryPathGivesTheBytesOfTheFormulaTakenOneSampleAtATime) {
  struct Size {
    uint32_t sw, sh, dw, dh;
  };
  // The step between outputs is (source - 1) / (destination - 1), not the ratio of the sizes. From
  // 4096 to 2048 it is 4095 / 2047, slightly over 2, so the weights drift along the row, while
  // from 9 to 5 it is 8 / 4, exactly 2.
  const Size sizes[] = {{4096, 6, 2048, 3}, {333, 17, 166, 8},  {301, 9, 297, 7},   {257, 5, 31, 5},
                        {1000, 4, 97, 2},   {77, 13, 1, 6},     {64, 3, 64, 1},     {9, 7, 5, 4},
                        {3, 3, 2, 2},       {530, 11, 263, 11}, {41, 2, 40, 2},     {1023, 9, 512, 5},
                        {640, 5, 160, 3},   {1000, 3, 120, 2},  {200, 33, 101, 17}, {129, 4, 128, 3}};
  struct Fill {
    const char* name;
    // A plain function pointer, so the fills below must be lambdas without captures. The largest
    // value of the depth comes in as max.
    uint32_t (*sample)(uint32_t x, uint32_t y, uint32_t max);  // random where null
  };
  // The modulo keeps ramps inside the depth: at 8 bits, column 256 starts again at 0. The flat
  // middle is 128 at 8 bits and 32768 at 16.
  const Fill fills[] = {
      {"random", nullptr},
      {"flat at the maximum", [](uint32_t, uint32_t, uint32_t max) { return max; }},
      {"flat in the middle", [](uint32_t, uint32_t, uint32_t max) { return max / 2 + 1; }},
      {"zero", [](uint32_t, uint32_t, uint32_t) { return 0u; }},
      {"ramp across", [](uint32_t x, uint32_t, uint32_t max) { return x % (max + 1); }},
      {"ramp down", [](uint32_t, uint32_t y, uint32_t max) { return max - y % (max + 1); }},
      {"steps of 2 across", [](uint32_t x, uint32_t y, uint32_t max) { return (2 * x + y) % (max + 1); }},
  };
  // Each instruction set runs 2 depths, 4 channel counts, 16 sizes and 7 fills, 896 resizes. A
  // failed ASSERT returns from this lambda and so skips the remaining combinations of that set.
  zv::test::for_each_instruction_set([&](const char* isa) {
    for (unsigned bits : {8u, 16u})
      for (uint32_t ch = 1; ch <= 4; ++ch)
        for (const Size& z : sizes)
          for (const Fill& fill : fills) {
            const zv::test::Shape from{.width = z.sw, .height = z.sh, .bits = bits, .channels = ch};
            const size_t samples = size_t{z.sw} * z.sh * ch;
            Bytes src;
            if (fill.sample == nullptr) {
              src = zv::test::random_bytes(samples * bits / 8, z.sw * 31 + ch + bits);
            } else {
              std::vector<uint16_t> values(samples);
              // i / ch is the pixel's number, from which column and row follow, so all channels of
              // a pixel get the same value.
              for (size_t i = 0; i < samples; ++i)
                values[i] = static_cast<uint16_t>(
                    fill.sample(static_cast<uint32_t>(i / ch % z.sw), static_cast<uint32_t>(i / ch / z.sw),
                                (1u << bits) - 1));
              src = zv::test::from_samples(values, bits);
            }
            const Bytes expected = reference_resize(src, from, z.dw, z.dh);
            Bytes dst(expected.size() + 1, 0xEE);
            ASSERT_EQ(
                zv::ZORImgResize(zv::test::view(src, from),
                                 zv::test::view(dst, {.width = z.dw, .height = z.dh, .bits = bits, .channels = ch},
                                                expected.size())),
                0);
            // The spare byte is checked first and then dropped, since the vectors could not be
            // equal with it.
            ASSERT_EQ(dst.back(), 0xEE) << isa << ": wrote past the result";
            dst.pop_back();
            ASSERT_TRUE(dst == expected) << isa << " " << bits << " bits, " << ch << " channels, " << z.sw << "x"
                                         << z.sh << " to " << z.dw << "x" << z.dh << ", " << fill.name;
          }
  });
}

// All calls share one destination, and its fill is checked only at the end. No call here may
// therefore write a single byte, including the two that return 0.
TEST(ZORImgResize, RefusesGrowingMissingAndShortBuffersAndWritesNothingForEmptyOrOtherDepths) {
  zv::test::LogCapture log;
  const Bytes src(16, 7);
  Bytes dst(16, 0xEE);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 5, .height = 4, .bits = 8})),
            -1);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORImgResize|ZORImgResize can not zoom out the image"));
  // A destination of another depth or channel count would be written in the wrong layout.
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 16})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8, .channels = 3})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 4, .height = 5, .bits = 8})),
            -1);
  EXPECT_EQ(zv::ZORImgResize({.data = nullptr, .bytes = 0, .width = 4, .height = 4, .bits = 8},
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8})),
            -1);
  // One byte short on the source side, then on the destination side, where 2 x 2 samples need 4
  // bytes and the view offers 3.
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}, src.size() - 1),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8}, 3)),
            -1);
  // An empty destination and a depth of 12 bits both return 0 with nothing written, so a result of
  // 0 does not by itself mean that pixels were produced.
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 0, .bits = 8})),
            0);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 12}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 12})),
            0);
  EXPECT_EQ(dst, Bytes(16, 0xEE));
}

}  // namespace
