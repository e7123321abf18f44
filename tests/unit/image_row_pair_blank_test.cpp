/*
 * Checks two operations that change a frame in place: trading neighbouring rows in pairs, and
 * zeroing a band of rows or columns. Each test keeps a copy of the frame from before the call and
 * builds the expected result from it, so bytes that should not move are checked along with those
 * that should. Both operations depend on how many bytes the view claims as well as on the frame's
 * height, which is why the tables vary the two separately.
 */
#include <gtest/gtest.h>

#include "image/blank_ops.h"
#include "image/row_pair_swap.h"
#include "support/frames.h"

namespace {

using zv::test::Bytes;

// Rows of `width` samples at `bits`; sample (r, c) is (r + 1) * 16 + c (+ 0x100 at 16 bits), so no
// sample is 0. `rows` may exceed the frame's height (the buffer past the frame).
Bytes numbered_rows(uint32_t width, uint32_t rows, unsigned bits) {
  // At the sizes used here neither byte of a 16-bit sample is 0, so a sample only half cleared
  // would show as well.
  std::vector<uint16_t> s;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < width; ++c)
      s.push_back(static_cast<uint16_t>((r + 1) * 16 + c + (bits == 16 ? 0x100 : 0)));
  return zv::test::from_samples(s, bits);
}

// Row r of a numbered buffer.
Bytes row_of(const Bytes& frame, uint32_t width, unsigned bits, uint32_t r) {
  const size_t row = size_t{width} * bits / 8;
  return Bytes(frame.begin() + static_cast<ptrdiff_t>(r * row), frame.begin() + static_cast<ptrdiff_t>((r + 1) * row));
}

struct SwapCase {
  const char* name;
  unsigned bits;
  uint32_t height;
  uint32_t buffer_rows;  // rows the buffer holds
  // Entry r names the original row expected at row r after the swap.
  std::vector<uint32_t> source;  // where each row of the frame (and past it) comes from
};

// Row 0 stays and the pairs are 1 with 2, 3 with 4. At height 4, row 3 pairs with row 4, which
// lies past the frame: with five rows in the buffer the two trade places, with four rows row 3
// stays.
TEST(RowPairSwap, TradesRowOneWithTwoAndTakesThePastRowOnEvenHeights) {
  constexpr uint32_t kWidth = 3;
  const SwapCase cases[] = {
      {"odd height, 8 bits", 8, 5, 5, {0, 2, 1, 4, 3}},
      {"odd height, 16 bits", 16, 5, 5, {0, 2, 1, 4, 3}},
      {"even height takes the row past the frame", 8, 4, 5, {0, 2, 1, 4, 3}},
      {"even height at 16 bits", 16, 4, 5, {0, 2, 1, 4, 3}},
      {"even height without room past the frame keeps its last row", 16, 4, 4, {0, 2, 1, 3}},
      {"one row", 8, 1, 1, {0}},
  };
  for (const auto& c : cases) {
    const Bytes before = numbered_rows(kWidth, c.buffer_rows, c.bits);
    Bytes frame = before;
    zv::image::swap_row_pairs(zv::test::view(frame, {kWidth, c.height, c.bits}));
    for (uint32_t r = 0; r < c.buffer_rows; ++r)
      EXPECT_EQ(row_of(frame, kWidth, c.bits, r), row_of(before, kWidth, c.bits, c.source[r]))
          << c.name << " row " << r;
  }
}

// Nine rows are row 0 and four full pairs, so each row has its partner inside the frame and a
// second swap undoes the first.
TEST(RowPairSwap, TwiceIsTheFrameAgainAtOddHeights) {
  Bytes frame = zv::test::random_bytes(7 * 9 * 2, 7);
  const Bytes before = frame;
  for (int i = 0; i < 2; ++i) zv::image::swap_row_pairs(zv::test::view(frame, {7, 9, 16}));
  EXPECT_EQ(frame, before);
}

struct BlankCase {
  const char* name;
  unsigned bits;
  bool rows;  // else columns
  uint32_t first, count;
  size_t bytes;  // what the view claims (SIZE_MAX: the buffer)
  std::vector<std::pair<uint32_t, uint32_t>> zeros;  // (row, column) of every zeroed sample
};

TEST(BlankOps, ZeroTheBandAtWholeBytesASampleAndNothingElse) {
  constexpr uint32_t kWidth = 4, kHeight = 3;
  // A row of four 16-bit samples takes 8 bytes. With 12 bytes claimed, blanking from row 1 clears
  // bytes 8 to 11, just two samples. With 20 bytes claimed, only two rows are whole, so the column
  // band stops there and leaves row 2 alone.
  const BlankCase cases[] = {
      {"last row, 8 bits", 8, true, 2, 1, SIZE_MAX, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {"last row, 16 bits", 16, true, 2, 1, SIZE_MAX, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {"rows past the height are clipped", 8, true, 2, 26, SIZE_MAX, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {"rows clipped to the buffer", 16, true, 1, 2, 12, {{1, 0}, {1, 1}}},
      {"last column, 8 bits", 8, false, 3, 1, SIZE_MAX, {{0, 3}, {1, 3}, {2, 3}}},
      {"last two columns, 16 bits", 16, false, 2, 2, SIZE_MAX, {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 2}, {2, 3}}},
      {"columns past the width are clipped", 8, false, 3, 4, SIZE_MAX, {{0, 3}, {1, 3}, {2, 3}}},
      {"columns stop at the buffer's last whole row", 16, false, 3, 1, 20, {{0, 3}, {1, 3}}},
      {"a band past the frame zeroes nothing", 8, false, 4, 1, SIZE_MAX, {}},
  };
  for (const auto& c : cases) {
    const Bytes before = numbered_rows(kWidth, kHeight, c.bits);
    Bytes frame = before;
    const auto v = zv::test::view(frame, {kWidth, kHeight, c.bits}, c.bytes);
    // Both calls take the first index and a count, not an end index, and change frame through the
    // view.
    c.rows ? zv::image::blank_rows(v, c.first, c.count) : zv::image::blank_columns(v, c.first, c.count);
    Bytes expected = before;
    const size_t p = c.bits / 8;
    for (const auto& [r, col] : c.zeros)
      std::fill_n(expected.begin() + static_cast<ptrdiff_t>((r * kWidth + col) * p), p, 0);
    EXPECT_EQ(frame, expected) << c.name;
  }
}

}  // namespace
