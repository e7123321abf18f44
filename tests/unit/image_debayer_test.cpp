/*
 * Checks zv::DebayerImage, which turns a one-channel colour mosaic into interleaved blue, green
 * and red samples of the same depth. Missing colours are rounded averages of the neighbours that
 * carry them, and the outermost pixels come out black because they lack some neighbours. Small
 * hand-computed frames fix the meaning of the four pattern codes, and uniform frames test the
 * largest samples. Random frames are compared with reference_pixel for each instruction set, into
 * a separate buffer and in place. The remaining tests cover frames with no interior and arguments
 * that are refused.
 */
#include <gtest/gtest.h>

#include <array>

#include "image/image_ops.h"
#include "support/frames.h"

namespace {

using zv::test::Bytes;
using BGR = std::array<uint32_t, 3>;

constexpr uint32_t kW = 4, kH = 4;
// All sixteen values differ, so reading a wrong neighbour is likely to change an expected average.
const std::vector<uint16_t> kMosaic = {
    10, 200, 30,  180,  //
    90, 60,  250, 20,   //
    40, 170, 80,  110,  //
    220, 50, 140, 70,
};

// i counts samples, not bytes; a 16-bit sample is stored low byte first.
uint32_t sample(const Bytes& frame, size_t i, unsigned bits) {
  return bits == 8 ? frame[i] : frame[2 * i] | frame[2 * i + 1] << 8;
}

// Gives blue, green and red in that order, the order in which the frame stores them.
BGR pixel_at(const Bytes& out, uint32_t width, uint32_t x, uint32_t y, unsigned bits) {
  const size_t i = 3 * (size_t{y} * width + x);
  return {sample(out, i, bits), sample(out, i + 1, bits), sample(out, i + 2, bits)};
}

// The four points cover each combination of even and odd x and y, so each cell of the 2x2 pattern
// is tested once as the centre.
struct PatternCase {
  uint8_t pattern;
  BGR p11, p21, p12, p22;  // blue, green, red at (x, y) = (1,1), (2,1), (1,2), (2,2)
};

// Hand-computed from kMosaic: around (1,1) left/right 90/250, up/down 200/170, diagonals 10 30 40 80;
// around (2,1) 60/20, 30/80, 200 180 170 110; around (1,2) 40/80, 60/50, 90 250 220 140;
// around (2,2) 170/110, 250/140, 60 20 50 70.
TEST(DebayerImage, EachPatternCodePutsEachColourInItsChannel) {
  // Pattern 1 has green at (1,1), so green is the sample 60 itself, blue is (200 + 170 + 1) / 2 =
  // 185 from above and below, and red is (90 + 250 + 1) / 2 = 170 from the sides. At (2,1) the
  // green average is (60 + 20 + 30 + 80 + 2) / 4 = 48, rounded to nearest. Patterns 2 and 4 swap
  // blue and red against 1 and 3.
  const PatternCase cases[] = {
      {1, {185, 60, 170}, {165, 48, 250}, {170, 58, 175}, {140, 80, 195}},  // G B / R G
      {2, {170, 60, 185}, {250, 48, 165}, {175, 58, 170}, {195, 80, 140}},  // G R / B G
      {3, {60, 178, 40}, {40, 250, 55}, {55, 170, 60}, {50, 168, 80}},      // R G / G B
      {4, {40, 178, 60}, {55, 250, 40}, {60, 170, 55}, {80, 168, 50}},      // B G / G R
  };
  for (unsigned bits : {8u, 16u}) {
    const Bytes src = zv::test::from_samples(kMosaic, bits);
    for (const auto& c : cases) {
      Bytes out(3 * src.size(), 0xEE);
      zv::DebayerImage(zv::test::view(src, {.width = kW, .height = kH, .bits = bits}), c.pattern, zv::test::out(out));
      EXPECT_EQ(pixel_at(out, kW, 1, 1, bits), c.p11) << "pattern " << int(c.pattern) << ", " << bits << " bits";
      EXPECT_EQ(pixel_at(out, kW, 2, 1, bits), c.p21) << "pattern " << int(c.pattern) << ", " << bits << " bits";
      EXPECT_EQ(pixel_at(out, kW, 1, 2, bits), c.p12) << "pattern " << int(c.pattern) << ", " << bits << " bits";
      EXPECT_EQ(pixel_at(out, kW, 2, 2, bits), c.p22) << "pattern " << int(c.pattern) << ", " << bits << " bits";
      // out was filled with 0xEE, so a zero here shows that the border was really written and not
      // just skipped.
      for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
          if (x == 0 || y == 0 || x == kW - 1 || y == kH - 1) {
            EXPECT_EQ(pixel_at(out, kW, x, y, bits), (BGR{0, 0, 0})) << x << "," << y;
          }
        }
    }
  }
}

// A grey mosaic stays grey inside a black border, for narrow, odd and wide frames (the wide ones
// run the vectorised pairs), up to the largest 16-bit sample.
TEST(DebayerImage, UniformGreyStaysGreyInsideABlackBorder) {
  const uint32_t sizes[][2] = {{3, 3}, {5, 4}, {6, 5}, {131, 4}, {200, 3}, {1001, 5}};
  for (unsigned bits : {8u, 16u}) {
    // The largest sample strains the sums: 4 * 65535 + 2 = 262142 does not fit in 16 bits, so an
    // accumulator that narrow would turn the grey into something else.
    const uint32_t grey = bits == 8 ? 255 : 65535;
    for (const auto& size : sizes) {
      const uint32_t w = size[0], h = size[1];
      const Bytes src = zv::test::from_samples(std::vector<uint16_t>(w * h, static_cast<uint16_t>(grey)), bits);
      for (uint8_t pattern = 1; pattern <= 4; ++pattern) {
        Bytes out(3 * src.size(), 0xEE);
        zv::DebayerImage(zv::test::view(src, {.width = w, .height = h, .bits = bits}), pattern, zv::test::out(out));
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const uint32_t v = border ? 0 : grey;
            ASSERT_EQ(pixel_at(out, w, x, y, bits), (BGR{v, v, v})) << w << "x" << h << " at " << x << "," << y;
          }
      }
    }
  }
}

// The interpolation written pixel by pixel, for comparing whole random frames.
BGR reference_pixel(const Bytes& m, uint32_t w, uint32_t x, uint32_t y, unsigned bits, uint8_t pattern) {
  // Indexed by pattern - 1, then y % 2 and x % 2. The entries are channel numbers in the output: 0
  // blue, 1 green, 2 red.
  static const int kCell[4][2][2] = {{{1, 0}, {2, 1}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}, {{0, 1}, {1, 2}}};
  auto s = [&](uint32_t xx, uint32_t yy) { return sample(m, size_t{yy} * w + xx, bits); };
  const int own = kCell[pattern - 1][y % 2][x % 2];
  BGR out{};
  out[own] = s(x, y);
  // On a green pixel the side neighbours carry one of the other colours and the vertical
  // neighbours the other, so each is an average of two. Which is which comes from the table.
  if (own == 1) {
    out[kCell[pattern - 1][y % 2][(x + 1) % 2]] = (s(x - 1, y) + s(x + 1, y) + 1) >> 1;
    out[kCell[pattern - 1][(y + 1) % 2][x % 2]] = (s(x, y - 1) + s(x, y + 1) + 1) >> 1;
  } else {
    out[1] = (s(x - 1, y) + s(x + 1, y) + s(x, y - 1) + s(x, y + 1) + 2) >> 2;
    // 2 - own turns blue into red and red into blue: the opposite colour lies on the four
    // diagonals.
    out[2 - own] = (s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1) + 2) >> 2;
  }
  return out;
}

TEST(DebayerImage, RandomFramesMatchThePixelByPixelFormulaInPlaceOrNot) {
  const uint32_t sizes[][2] = {{263, 6}, {130, 5}, {7, 7}};
  zv::test::for_each_instruction_set([&](const char* isa) {
    for (unsigned bits : {8u, 16u}) {
      for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const Bytes src = zv::test::random_bytes(size_t{w} * h * bits / 8, w + bits);
        for (uint8_t pattern = 1; pattern <= 4; ++pattern) {
          Bytes out(3 * src.size());
          zv::DebayerImage(zv::test::view(src, {.width = w, .height = h, .bits = bits}), pattern, zv::test::out(out));
          // Writing y + 1 < h keeps to the interior without computing h - 1, which would wrap for
          // a height of 0.
          for (uint32_t y = 1; y + 1 < h; ++y)
            for (uint32_t x = 1; x + 1 < w; ++x)
              ASSERT_EQ(pixel_at(out, w, x, y, bits), reference_pixel(src, w, x, y, bits, pattern))
                  << isa << " " << w << "x" << h << " " << bits << " bits pattern " << int(pattern) << " at " << x
                  << "," << y;
          // The mosaic fills the first third of the buffer that receives the result. An output row
          // is three times as long as a mosaic row, so writing row 1 directly would overwrite
          // mosaic rows 3 to 5 before they had been used.
          Bytes in_place(3 * src.size());
          std::copy(src.begin(), src.end(), in_place.begin());
          zv::DebayerImage(zv::test::view(in_place, {.width = w, .height = h, .bits = bits}), pattern,
                           zv::test::out(in_place));
          ASSERT_EQ(in_place, out) << isa << " " << w << "x" << h << " " << bits << " bits pattern " << int(pattern)
                                   << " in place";
        }
      }
    }
  });
}

TEST(DebayerImage, FramesWithoutAnInteriorComeOutBlack) {
  // An interior pixel needs a neighbour on each side, so a width or height below 3 leaves only
  // border.
  const uint32_t sizes[][2] = {{1, 1}, {2, 2}, {1, 5}, {2, 6}, {7, 1}, {7, 2}};
  for (const auto& size : sizes) {
    const Bytes src(size[0] * size[1], 200);
    Bytes out(3 * src.size(), 0xEE);
    zv::DebayerImage(zv::test::view(src, {.width = size[0], .height = size[1], .bits = 8}), 1, zv::test::out(out));
    EXPECT_EQ(out, Bytes(out.size(), 0)) << size[0] << "x" << size[1];
  }
}

TEST(DebayerImage, LeavesTheOutputAloneForBadArguments) {
  const Bytes src(16, 100);
  // src_bytes and dst_bytes are the sizes the call is told. The real output buffer stays at 96
  // bytes, so the whole of it can be compared afterwards.
  struct Bad {
    const char* name;
    uint32_t w, h, bits;
    uint8_t pattern;
    size_t src_bytes, dst_bytes;
  } cases[] = {
      {"pattern 0", 4, 4, 8, 0, 16, 48},  {"pattern 5", 4, 4, 8, 5, 16, 48},
      {"12 bits", 4, 4, 12, 1, 16, 48},   {"zero width", 0, 4, 8, 1, 16, 48},
      {"zero height", 4, 0, 8, 1, 16, 48}, {"short mosaic", 4, 4, 8, 1, 15, 48},
      {"short output", 4, 4, 8, 1, 16, 47}, {"16-bit needs twice the bytes", 4, 4, 16, 1, 16, 96},
  };
  for (const auto& c : cases) {
    Bytes out(96, 0xEE);
    zv::DebayerImage(zv::test::view(src, {.width = c.w, .height = c.h, .bits = c.bits}, c.src_bytes), c.pattern,
                     zv::test::out(out, c.dst_bytes));
    EXPECT_EQ(out, Bytes(96, 0xEE)) << c.name;
  }
  // A destination that overlaps the mosaic without being the same buffer.
  Bytes shared(64, 100);
  // The mosaic occupies bytes 16 to 31 and the output would occupy 0 to 47. Sharing memory is
  // accepted when both start at the same address, as in the random-frame test, but not here.
  zv::DebayerImage({.data = shared.data() + 16, .bytes = 16, .width = 4, .height = 4, .bits = 8}, 1,
                   {shared.data(), 48});
  EXPECT_EQ(shared, Bytes(64, 100));
}

}  // namespace
