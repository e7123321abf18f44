/*
 * Checks two frame operations: copying a rectangular region out of a frame, and reversing the
 * order of a frame's rows, either into a second buffer or in place. Expected bytes are built by
 * hand from the same source and compared with the whole destination. Destinations of calls that
 * must fail start filled with 0xEE, so a refusal that had already copied something would show.
 * Failures are also checked by the exact text they log.
 */
#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"

namespace {

using zv::test::Bytes;

// A width x height frame of `bits` bits whose sample (r, c) is r * 16 + c (+ 0x100 at 16 bits).
Bytes numbered_frame(uint32_t width, uint32_t height, unsigned bits) {
  // Samples stay distinct while a row has at most 16 of them, so a copy from the wrong row or
  // column shows.
  std::vector<uint16_t> s;
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) s.push_back(static_cast<uint16_t>(r * 16 + c + (bits == 16 ? 0x100 : 0)));
  return zv::test::from_samples(s, bits);
}

struct RoiCase {
  const char* name;
  unsigned bits;
  uint32_t x, y, w, h;
  int32_t result;
};

TEST(ImageRoi, CopiesInsideRegionsAndRefusesAnyOtherBeforeCopying) {
  constexpr uint32_t kW = 5, kH = 4;
  // The two wrapping cases give small sums in 32 bits: 0xFFFFFFFE + 3 is 1 and 2 + 0xFFFFFFFF is
  // also 1, both within the 5 x 4 frame. A region without rows is a success that copies nothing.
  const RoiCase cases[] = {
      {"interior", 8, 1, 1, 3, 2, 0},
      {"whole frame", 8, 0, 0, kW, kH, 0},
      {"right and bottom edge", 8, 2, 1, 3, 3, 0},
      {"16-bit odd width", 16, 1, 2, 3, 2, 0},
      {"no rows", 8, 1, 1, 3, 0, 0},
      {"one past the right edge", 8, 3, 0, 3, 4, -1},
      {"one past the bottom edge", 16, 0, 2, 2, 3, -1},
      {"x + w wraps", 8, 0xFFFFFFFEu, 0, 3, 1, -1},
      {"y + h wraps", 8, 0, 2, 1, 0xFFFFFFFFu, -1},
  };
  for (const auto& c : cases) {
    const unsigned bps = c.bits / 8;
    const Bytes src = numbered_frame(kW, kH, c.bits);
    // Room for the whole frame, so the bytes behind a smaller region are compared too.
    Bytes dst(kW * kH * bps, 0xEE);
    EXPECT_EQ(zv::ZORVEXImageROI(zv::test::view(src, {.width = kW, .height = kH, .bits = c.bits}),
                                 {.x = c.x, .y = c.y, .width = c.w, .height = c.h}, zv::test::out(dst)),
              c.result)
        << c.name;
    Bytes expected(dst.size(), 0xEE);
    // Region rows are packed without gaps. For the interior case, row 0 starts with source sample
    // 1 * 5 + 1 = 6, whose value is 17, and row 1 follows at byte 3 with sample 11, value 33.
    if (c.result == 0)
      for (uint32_t r = 0; r < c.h; ++r)
        std::memcpy(&expected[r * c.w * bps], &src[((c.y + r) * kW + c.x) * bps], c.w * bps);
    EXPECT_EQ(dst, expected) << c.name;
  }
}

TEST(ImageRoi, ReportsTheBoundsAndMissingBuffers) {
  zv::test::LogCapture log;
  Bytes src(20), dst(20);
  EXPECT_EQ(zv::ZORVEXImageROI(zv::test::view(src, {.width = 5, .height = 4, .bits = 8}),
                               {.x = 3, .y = 1, .width = 3, .height = 2}, zv::test::out(dst)),
            -1);
  // The message gives both bounds even when one of them holds: here 3 + 3 exceeds 5, but 1 + 2
  // does not exceed 4.
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORVEXImageROI|roixstart = 3 + roixsize = 3 > chipoutputsizex = 5 || "
                           "roiystart = 1 + roiysize = 2 > chipoutputsizey = 4"));
  EXPECT_EQ(zv::ZORVEXImageROI({.data = nullptr, .bytes = 0, .width = 5, .height = 4, .bits = 8},
                               {.x = 0, .y = 0, .width = 1, .height = 1}, zv::test::out(dst)),
            -1);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORVEXImageROI|No allocated the src or dist memory!!!"));
}

// First the output is too small, 4 bytes for a region of 6. In the other two calls the output view
// claims as much as the region needs and the source is one byte short, so the refusal must come
// from the source and before any copying.
TEST(ImageRoi, RefusesBuffersTooSmallForTheRegion) {
  Bytes src(5 * 4), dst(4, 0xEE);
  EXPECT_EQ(zv::ZORVEXImageROI(zv::test::view(src, {.width = 5, .height = 4, .bits = 8}),
                               {.x = 0, .y = 0, .width = 3, .height = 2}, zv::test::out(dst)),
            -1);
  EXPECT_EQ(zv::ZORVEXImageROI(zv::test::view(src, {.width = 5, .height = 4, .bits = 8}, src.size() - 1),
                               {.x = 2, .y = 2, .width = 3, .height = 2}, zv::test::out(dst, 6)),
            -1);
  EXPECT_EQ(zv::ZORVEXImageROI(zv::test::view(src, {.width = 5, .height = 4, .bits = 8}, src.size() - 1),
                               {.x = 0, .y = 0, .width = 5, .height = 4}, zv::test::out(dst, 20)),
            -1);
  EXPECT_EQ(dst, Bytes(4, 0xEE));
}

struct FlipCase {
  uint32_t width, height, bits, channels;
};

TEST(ImageFlip, ReversesTheRowsIntoACopyAndInPlace) {
  // An odd row count leaves the middle row where it is, an even one has no middle, and a single
  // row must come back unchanged. The second case has rows of 3 * 16 / 8 * 2 = 12 bytes.
  const FlipCase cases[] = {{3, 5, 8, 1}, {3, 4, 16, 2}, {1, 1, 8, 3}, {5000, 3, 8, 1}};
  for (const auto& c : cases) {
    const size_t row = size_t{c.width} * c.bits / 8 * c.channels;
    const Bytes src = zv::test::random_bytes(row * c.height, c.width);
    Bytes expected;
    // The test reads r before the decrement, so the body sees height - 1 down to 0 and the
    // unsigned counter never wraps inside it.
    for (uint32_t r = c.height; r-- > 0;) expected.insert(expected.end(), &src[r * row], &src[r * row] + row);
    Bytes copy(src.size());
    EXPECT_EQ(zv::ZORVEXFlip(
                  zv::test::view(src, {.width = c.width, .height = c.height, .bits = c.bits, .channels = c.channels}),
                  zv::test::out(copy), 0),
              0);
    EXPECT_EQ(copy, expected) << c.width << "x" << c.height;
    // The overload without a destination works on its own input, so it gets a copy and src stays
    // as the reference.
    Bytes in_place = src;
    EXPECT_EQ(
        zv::ZORVEXFlip(
            zv::test::view(in_place, {.width = c.width, .height = c.height, .bits = c.bits, .channels = c.channels}),
            0),
        0);
    EXPECT_EQ(in_place, expected) << c.width << "x" << c.height;
  }
}

TEST(ImageFlip, RefusesOtherModesMissingAndShortBuffers) {
  zv::test::LogCapture log;
  Bytes frame = zv::test::random_bytes(12, 1);
  const Bytes before = frame;
  Bytes dst(12, 0xEE);
  // Modes 1 and -1 are refused, one in each overload. The next two calls use mode 0 and are one
  // byte short, first in the frame and then in the destination.
  EXPECT_EQ(zv::ZORVEXFlip(zv::test::view(frame, {.width = 3, .height = 4, .bits = 8}), 1), -1);
  EXPECT_EQ(zv::ZORVEXFlip(zv::test::view(frame, {.width = 3, .height = 4, .bits = 8}), zv::test::out(dst), -1), -1);
  EXPECT_EQ(zv::ZORVEXFlip(zv::test::view(frame, {.width = 3, .height = 4, .bits = 8}, frame.size() - 1), 0), -1);
  EXPECT_EQ(zv::ZORVEXFlip(zv::test::view(frame, {.width = 3, .height = 4, .bits = 8}),
                           zv::test::out(dst, dst.size() - 1), 0),
            -1);
  EXPECT_EQ(frame, before);
  EXPECT_EQ(dst, Bytes(12, 0xEE));
  // No rows is a success that leaves the buffer alone, unlike a null frame with rows, which fails.
  EXPECT_EQ(zv::ZORVEXFlip(zv::test::view(frame, {.width = 3, .height = 0, .bits = 8}), 0), 0) << "no rows";
  EXPECT_EQ(frame, before);
  EXPECT_EQ(zv::ZORVEXFlip({.data = nullptr, .bytes = 0, .width = 3, .height = 4, .bits = 8}, 0), -1);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORVEXFlip|No allocated the src or dist memory!!!"));
}

}  // namespace
