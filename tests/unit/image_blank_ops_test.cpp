// Blanking columns and rows of a raw frame at 8 and 16 bits: exactly the pixels asked for become
// 0 (PINE's stripe 2472-2479 inside its right trim; LAUREL-like last rows and columns), every
// other byte stays, and a stripe past the frame writes nothing outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/blank_ops.h"

namespace {

using BlankBytes = std::vector<uint8_t>;

BlankBytes blank_pattern(size_t n) {
  BlankBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1) | 1;  // never 0
  return b;
}

zv::image::FrameView blank_view(BlankBytes& b, uint32_t width, uint32_t height, uint32_t bits) {
  return {.data = b.data(), .bytes = b.size(), .width = width, .height = height, .bits = bits};
}

struct BlankCase {
  const char* name;
  uint32_t width, height, bits;
  bool columns;  // else rows
  uint32_t first, count;
  // The pixels that must come out 0: columns [lo, hi) of every row, or rows [lo, hi).
  uint32_t lo, hi;
};

class Blanking : public ::testing::TestWithParam<BlankCase> {};

TEST_P(Blanking, ZeroesExactlyItsPixels) {
  const BlankCase& c = GetParam();
  const uint32_t pixel = c.bits / 8;
  BlankBytes frame = blank_pattern(size_t{c.width} * c.height * pixel);
  const BlankBytes before = frame;
  const auto op = c.columns ? &zv::image::blank_columns : &zv::image::blank_rows;
  op(blank_view(frame, c.width, c.height, c.bits), c.first, c.count);
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint32_t along = c.columns ? x : y;
      const bool blank = along >= c.lo && along < c.hi;
      for (uint32_t b = 0; b < pixel; ++b) {
        const size_t at = (size_t{y} * c.width + x) * pixel + b;
        ASSERT_EQ(frame[at], blank ? 0 : before[at]) << c.name << " x " << x << " y " << y;
      }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Frames, Blanking, ::testing::Values(
    BlankCase{"PineStripe16", 2496, 3, 16, true, 2472, 8, 2472, 2480},
    BlankCase{"PineStripe8", 2496, 3, 8, true, 2472, 8, 2472, 2480},
    BlankCase{"LastColumns16", 40, 6, 16, true, 36, 4, 36, 40},
    BlankCase{"LastRows8", 40, 30, 8, false, 4, 26, 4, 30},
    BlankCase{"LastRows16", 40, 30, 16, false, 4, 26, 4, 30},
    // Past the frame: cut at its edge, nothing written beyond it.
    BlankCase{"ColumnsPastTheEdge", 40, 4, 16, true, 38, 100, 38, 40},
    BlankCase{"ColumnsOutside", 40, 4, 8, true, 40, 8, 0, 0},
    BlankCase{"RowsPastTheEnd", 16, 8, 8, false, 6, 0xFFFFFFFF, 6, 8}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
