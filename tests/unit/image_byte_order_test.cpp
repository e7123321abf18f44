/*
 * Checks the functions that rearrange raw samples: byte swaps and left-alignment done in place,
 * widening from 8 to 16 bits, and row noise removal. The swaps share one function signature, so a
 * single table drives them, and a larger frame of odd size follows. The other two tests build
 * their expected frames by hand. Each kind of operation must also leave its buffer unchanged when
 * that is one byte too short.
 */
#include <gtest/gtest.h>

#include "image/byte_order.h"
#include "support/frames.h"

namespace {

using zv::test::Bytes;

using Realign = void (*)(zv::image::FrameView);

// Each input sample has its top eight bits in the first byte and the rest in the second. At 12
// bits AB 0C means 0xABC, which is shifted left by 4 to 0xABC0 and stored low byte first as C0 AB.
// At 14 bits the same bytes give 0xAB30.
struct RealignCase {
  const char* name;
  Realign fn;
  Bytes in, out;
};

TEST(ByteOrder, SwapsAndRealignsEverySample) {
  const RealignCase cases[] = {
      {"16-bit swap", zv::SWIFT_MSBLSB16BITS, {0x12, 0x34, 0xAB, 0xCD}, {0x34, 0x12, 0xCD, 0xAB}},
      {"plain swap", zv::SWIFT_MSBLSB, {0x12, 0x34, 0x00, 0xFF}, {0x34, 0x12, 0xFF, 0x00}},
      {"12 bits left-aligned", zv::SWIFT_MSBLSB12BITS, {0xAB, 0x0C, 0xFF, 0xFF}, {0xC0, 0xAB, 0xF0, 0xFF}},
      {"14 bits left-aligned", zv::SWIFT_MSBLSB14BITS, {0xAB, 0x0C, 0xFF, 0x3F}, {0x30, 0xAB, 0xFC, 0xFF}},
  };
  for (const auto& c : cases) {
    Bytes frame = c.in;
    frame.push_back(0x77);  // beyond the frame
    c.fn(zv::test::view(frame, {.width = 2, .height = 1, .bits = 16}));
    EXPECT_EQ(Bytes(frame.begin(), frame.end() - 1), c.out) << c.name;
    EXPECT_EQ(frame.back(), 0x77) << c.name;
  }
}

TEST(ByteOrder, WholeOddFramesAreSwappedAndShortBuffersRefused) {
  // 3003 samples are an odd number, so a loop working on an even number of samples at a time has a
  // remainder to handle.
  const uint32_t width = 1001, height = 3;
  const Bytes in = zv::test::random_bytes(2 * width * height, 11);
  Bytes frame = in;
  zv::SWIFT_MSBLSB(zv::test::view(frame, {.width = width, .height = height, .bits = 16}));
  for (size_t i = 0; i < in.size(); i += 2) {
    ASSERT_EQ(frame[i], in[i + 1]) << i;
    ASSERT_EQ(frame[i + 1], in[i]) << i;
  }
  Bytes untouched = in;
  zv::SWIFT_MSBLSB12BITS(
      zv::test::view(untouched, {.width = width, .height = height, .bits = 16}, untouched.size() - 1));
  EXPECT_EQ(untouched, in);
}

TEST(ByteOrder, Bits8To16WidensIntoTheHighByteInPlaceOrNot) {
  const uint32_t width = 1537, height = 2;  // more than one chunk, odd
  const Bytes src = zv::test::random_bytes(width * height, 4);
  // The low bytes keep the vector's initial 0, so 0x12 becomes 0x1200.
  Bytes expected(2 * src.size());
  for (size_t i = 0; i < src.size(); ++i) expected[2 * i + 1] = src[i];

  Bytes dst(expected.size(), 0xEE);
  zv::bits8To16(zv::test::view(src, {.width = width, .height = height, .bits = 8}), zv::test::out(dst));
  EXPECT_EQ(dst, expected);

  // Widened sample i fills bytes 2i and 2i + 1, so a plain front-to-back pass would destroy input
  // it has yet to read: writing sample 1 covers samples 2 and 3.
  Bytes in_place(expected.size());
  std::copy(src.begin(), src.end(), in_place.begin());
  zv::bits8To16(zv::test::view(in_place, {.width = width, .height = height, .bits = 8}, src.size()),
                zv::test::out(in_place));
  EXPECT_EQ(in_place, expected);

  Bytes short_dst(expected.size() - 1, 0xEE);
  zv::bits8To16(zv::test::view(src, {.width = width, .height = height, .bits = 8}), zv::test::out(short_dst));
  EXPECT_EQ(short_dst, Bytes(expected.size() - 1, 0xEE));
}

// in is placed in one ordinary column of both rows, and out is what the first row must hold
// afterwards. At gain 0 the result is in - mean + 10, held at 0 from below: 40 - 30 + 10 = 20, and
// 10 - 30 + 10 is negative, so 0.
struct NoiseCase {
  const char* name;
  double gain;
  uint8_t in, out;
};

TEST(ByteOrder, RemoveRowNoiseSubtractsTheDarkMeanOfEachRow) {
  const NoiseCase cases[] = {
      {"above the mean", 0, 40, 20}, {"below the mean", 0, 25, 5},     {"negative", 0, 10, 0},
      {"high gain limit", 90, 240, 255}, {"low gain limit", 0, 240, 220},
  };
  constexpr int32_t kW = 1312;
  for (const auto& c : cases) {
    Bytes frame(2 * kW, 30);  // two rows, dark columns averaging 30
    frame[kW + 7] = 53;       // second row: (14 * 30 + 53 + 8 * 30) / 23 = 31
    frame[100] = frame[kW + 100] = c.in;
    zv::removeRowNoise(zv::test::view(frame, {.width = kW, .height = 2, .bits = 8}), c.gain);
    EXPECT_EQ(frame[100], c.out) << c.name;
    // The second row's mean is 31 instead of 30, so its results are one lower, except where they
    // already sit at 0 or 255.
    EXPECT_EQ(frame[kW + 100], c.out == 255 || c.out == 0 ? c.out : c.out - 1) << c.name << ", second row";
    EXPECT_EQ(frame[14], 30) << "left dark columns stay";
    EXPECT_EQ(frame[1304], 10) << "right dark columns are corrected too";
  }
  Bytes other(1311 * 2, 30);
  zv::removeRowNoise(zv::test::view(other, {.width = 1311, .height = 2, .bits = 8}), 0);
  EXPECT_EQ(other, Bytes(1311 * 2, 30)) << "other widths are left alone";
  Bytes short_frame(2 * kW - 1, 30);
  zv::removeRowNoise(zv::test::view(short_frame, {.width = kW, .height = 2, .bits = 8}), 0);
  EXPECT_EQ(short_frame, Bytes(2 * kW - 1, 30));
}

}  // namespace
