// The old CCD readout conversions on small hand-checked readouts: byte order and skip, the binning
// sums with their saturation, the two fields (also of an odd height), the line-pair split and both
// four-output line splits with their unfilled pixels, the recombination of four outputs and of two
// halves. Each readout fills its buffer exactly, so a read past it shows under AddressSanitizer, and
// the same readout one byte short is refused with the buffer untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "cameras/ccd/readout_conversion_table.h"
#include "cameras/ccd/readout_conversions.h"

namespace {

using zv::ccd::Conversion;
using zv::ccd::ConversionKind;
using zv::ccd::combined;
using zv::ccd::recombined;
using zv::ccd::simple;
using zv::ccd::split_by;
using K = ConversionKind;
using zv::ccd::LineSplit;

using Samples = std::vector<uint16_t>;

// Samples as the camera sends them, most significant byte first.
std::vector<uint8_t> readout(const Samples& samples) {
  std::vector<uint8_t> bytes;
  for (uint16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s >> 8));
    bytes.push_back(static_cast<uint8_t>(s));
  }
  return bytes;
}

Samples image(const std::vector<uint8_t>& bytes, size_t n) {
  Samples out(n);
  std::memcpy(out.data(), bytes.data(), 2 * n);
  return out;
}

zv::image::FrameView view(std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
  return {.data = b.data(), .bytes = b.size(), .width = w, .height = h, .bits = 16};
}

// The readout of a split image whose pixel (y, x) is 100y + x + 1, sent in LARCH's order: pair k's
// group c is (row 2k pixel c, row 2k + 1 pixel c).
Samples numbered_pairs(uint32_t w, uint32_t pairs) {
  Samples s;
  for (uint32_t k = 0; k < pairs; ++k)
    for (uint32_t c = 0; c < w; ++c) {
      s.push_back(static_cast<uint16_t>(200 * k + c + 1));
      s.push_back(static_cast<uint16_t>(200 * k + 100 + c + 1));
    }
  return s;
}

// 4 x 8 split readout; A, B, C and E are 2 x 2.
constexpr zv::ccd::FourOutputLayout kFour{
    .split = {LineSplit::kLarch, 4, 8}, .a = {0, 0}, .b = {2, 0}, .c = {1, 4}, .e = {2, 6}};
// 4 x 3 split readout of one line pair: the left half reaches the unfilled row 2.
constexpr zv::ccd::HalvesLayout kHalves{.split = {LineSplit::kLarch, 1, 3}, .left = {0, 1}, .right = {2, 0}};
constexpr zv::ccd::HalvesLayout kHalvesSum{
    .split = {LineSplit::kLarch, 1, 2}, .left = {0, 0}, .right = {2, 1}, .pair_sum = true};
constexpr zv::ccd::HalvesLayout kTwoByOne{.split = {LineSplit::kLarch, 1, 2}, .left = {0, 0}, .right = {1, 1}};
constexpr zv::ccd::HalvesLayout kTwoByOneJuniper{.split = {LineSplit::kJuniper, 1, 2}, .left = {1, 0}, .right = {1, 1}};

struct Case {
  const char* name;
  Conversion conversion;
  uint32_t w, h, skip;
  Samples sent;  // the whole readout, skipped samples included
  Samples want;
};

constexpr uint16_t kJunk = 0xA5A5;

// clang-format off
const Case kCases[] = {
    {"drop and swap: bytes 1 2 3 4", simple(K::kDropAndSwap), 2, 1, 0, {0x0102, 0x0304}, {258, 772}},
    {"drop and swap: skip 3", simple(K::kDropAndSwap), 2, 2, 3,
     {kJunk, kJunk, kJunk, 0x0102, 0x0304, 0xFF00, 0x00FF}, {0x0102, 0x0304, 0xFF00, 0x00FF}},
    {"swap: nothing skipped", simple(K::kSwap), 3, 1, 0, {0x0102, 0x8001, 7}, {0x0102, 0x8001, 7}},
    {"pair average rounds down", simple(K::kPairAverage), 2, 1, 1, {kJunk, 0xFFFF, 0xFFFF, 1, 2}, {0xFFFF, 1}},
    {"pair sum saturates", simple(K::kPairSum), 2, 1, 1, {kJunk, 0x9000, 0x9000, 1, 2}, {65535, 3}},
    {"quad sum saturates", simple(K::kQuadSum), 1, 2, 0, {0x4000, 0x4000, 0x4000, 0x4000, 1, 2, 3, 0x100}, {65535, 0x106}},
    {"two fields: w 2, h 4", simple(K::kTwoFields), 2, 4, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 4, 5, 2, 3, 6, 7}},
    {"two fields: odd height, first field one row more", simple(K::kTwoFields), 2, 3, 1,
     {kJunk, 0, 1, 2, 3, 4, 5}, {0, 1, 4, 5, 2, 3}},
    // Line (a0 b0 c0 d0 a1 b1 c1 d1): row 0 = c0 d0 c1 a0, row 1 = b0 a1 b1 (none).
    {"line-pair split", simple(K::kLinePairSplit), 4, 4, 2,
     {kJunk, kJunk, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {3, 4, 7, 1, 2, 5, 6, 0, 11, 12, 15, 9, 10, 13, 14, 0}},
    // Groups (p0 q0) (p1 q1).
    {"LARCH line split", split_by(LineSplit::kLarch), 2, 2, 1, {kJunk, 1, 2, 3, 4}, {1, 3, 2, 4}},
    {"JUNIPER line split: row 0 = (none) q0, row 1 = q1 p1", split_by(LineSplit::kJuniper), 2, 4, 0,
     {1, 2, 3, 4, 5, 6, 7, 8}, {0, 2, 4, 3, 0, 6, 8, 7}},
    // (0,0) = B[0][0] = D(0,2); (0,1) = C[H-1][0] = D(5,1); (1,0) = A[H-1][0] = D(1,0); (1,1) = E[0][0] = D(6,2).
    {"four outputs in 2 x 2 cells", recombined(kFour), 4, 4, 3,
     [] { Samples s{kJunk, kJunk, kJunk}; for (uint16_t v : numbered_pairs(4, 4)) s.push_back(v); return s; }(),
     {3, 502, 4, 503, 101, 603, 102, 604, 103, 402, 104, 403, 1, 703, 2, 704}},
    // Row 0: the unfilled row 2 of the upside-down left half, 0, plus D(0, 2..3); row 1: D(1, 0..1) + D(1, 2..3).
    {"halves: upside-down left plus right", combined(kHalves), 2, 2, 1,
     [] { Samples s{kJunk}; for (uint16_t v : numbered_pairs(4, 1)) s.push_back(v); return s; }(),
     {3, 4, 204, 206}},
    {"halves: the sum saturates", combined(kTwoByOne), 1, 1, 0, {0xF000, 1, 2, 0x2000}, {65535}},
    {"halves: the split order is the layout's", combined(kTwoByOneJuniper), 1, 1, 0, {1, 2, 3, 4}, {2 + 3}},
    // (D(0,0) + D(1,2)) + (D(0,1) + D(1,3)).
    {"halves at 4x4: then pair summed", combined(kHalvesSum), 1, 1, 0, numbered_pairs(4, 1), {1 + 103 + 2 + 104}},
    {"halves at 4x4: the pair sum saturates", combined(kHalvesSum), 1, 1, 0,
     {0x8000, 0, 0x8000, 0, 0, 0, 0, 0}, {65535}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CcdConversion : public ::testing::TestWithParam<Case> {};

TEST_P(CcdConversion, GivesTheHandCheckedImage) {
  const Case& c = GetParam();
  std::vector<uint8_t> raw = readout(c.sent);
  ASSERT_TRUE(zv::ccd::convert_readout(c.conversion, view(raw, c.w, c.h), c.skip));
  EXPECT_EQ(image(raw, c.want.size()), c.want);
}

TEST_P(CcdConversion, RefusesABufferOneByteShortAndTouchesNothing) {
  const Case& c = GetParam();
  std::vector<uint8_t> raw = readout(c.sent);
  raw.pop_back();
  const std::vector<uint8_t> sent = raw;
  EXPECT_FALSE(zv::ccd::convert_readout(c.conversion, view(raw, c.w, c.h), c.skip));
  EXPECT_EQ(raw, sent);
}

INSTANTIATE_TEST_SUITE_P(CcdReadouts, CcdConversion, ::testing::ValuesIn(kCases));

struct Refusal {
  const char* name;
  Conversion conversion;
  uint32_t w, h, bits;
};

// Geometries a conversion cannot produce, each in a buffer large enough for any of them.
// clang-format off
const Refusal kRefusals[] = {
    {"an 8-bit frame", simple(K::kDropAndSwap), 2, 2, 8},
    {"line-pair split of an odd height", simple(K::kLinePairSplit), 4, 3, 16},
    {"line-pair split of an odd width", simple(K::kLinePairSplit), 3, 2, 16},
    {"line-pair split of no width", simple(K::kLinePairSplit), 0, 2, 16},
    {"line split of an odd height", split_by(LineSplit::kJuniper), 2, 3, 16},
    {"four outputs of an odd height", recombined(kFour), 4, 3, 16},
    {"four outputs taller than the readout", recombined(kFour), 4, 6, 16},
    {"halves taller than the readout", combined(kHalves), 2, 3, 16},
};
// clang-format on

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class CcdConversionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CcdConversionRefusal, LeavesTheBufferAsItWas) {
  const Refusal& r = GetParam();
  std::vector<uint8_t> raw(4096, 0x5A);
  zv::image::FrameView v = view(raw, r.w, r.h);
  v.bits = r.bits;
  EXPECT_FALSE(zv::ccd::convert_readout(r.conversion, v, 0));
  EXPECT_EQ(raw, std::vector<uint8_t>(4096, 0x5A));
}

INSTANTIATE_TEST_SUITE_P(CcdGeometries, CcdConversionRefusal, ::testing::ValuesIn(kRefusals));

// A line split of no width writes nothing, not even the pixel 0 its rows do not have.
TEST(CcdConversionOfNoWidth, WritesNothing) {
  std::vector<uint8_t> raw(2, 0x5A);
  EXPECT_TRUE(zv::ccd::line_split({.data = raw.data(), .bytes = raw.size(), .width = 0, .height = 2, .bits = 16}, 0,
                                  zv::ccd::LineSplit::kJuniper));
  EXPECT_EQ(raw, std::vector<uint8_t>(2, 0x5A));
}

// An empty image in no buffer is refused by every conversion, not copied to or from a null address.
TEST(CcdConversionWithoutBuffer, IsRefused) {
  for (const Case& c : kCases) {
    EXPECT_FALSE(zv::ccd::convert_readout(c.conversion, {.data = nullptr, .bytes = 0, .width = 0, .height = 0, .bits = 16},
                                          0))
        << c.name;
  }
}

}  // namespace
