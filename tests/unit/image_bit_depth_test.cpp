/*
 * Checks the stretch of 16-bit samples to bytes: (v - low) divided by (high - low) / 256,
 * truncated and held within 0 to 255. A hand-made table covers ordinary and degenerate limits. Two
 * sweeps then compare each instruction set with a double-precision quotient, one over all 65536
 * values for a few limits, the other over the values beside each output step for many ranges. The
 * last test goes through the exported Bits16ToBits8, which must log the call, and then checks that
 * unsuitable buffers are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "image/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::Bytes;

// With low 100 and high 612 the divisor is 512 / 256 = 2, so 101 gives 0.5 and becomes 0, 102
// gives 1, and 611 gives 255.5 and becomes 255.
struct StretchCase {
  const char* name;
  uint16_t low, high;
  std::vector<uint16_t> in;
  Bytes out;
};

TEST(Bit16To8Stretch, MapsLowHighOntoTheByteRangeIncludingTheDegenerateLimits) {
  const StretchCase cases[] = {
      {"scale 4", 0, 1024, {0, 3, 7, 512, 1023, 1024, 65535}, {0, 0, 1, 128, 255, 255, 255}},
      {"offset and scale 2", 100, 612, {99, 100, 101, 102, 611, 700}, {0, 0, 0, 1, 255, 255}},
      {"low = high uses scale 1", 100, 100, {50, 100, 101, 300, 354, 355, 400}, {0, 0, 1, 200, 254, 255, 255}},
      {"high below low saturates", 1000, 500, {0, 999, 1000, 1001, 65535}, {0, 0, 0, 255, 255}},
      {"odd count", 0, 256, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    const Bytes in = zv::test::le16(c.in);
    // One byte more than the size passed to out(), to show a write past the last pixel.
    Bytes out(c.out.size() + 1, 0xEE);
    zv::Bit16To8_Stretch(zv::test::view(in, {.width = static_cast<uint32_t>(c.in.size()), .height = 1, .bits = 16}),
                         zv::test::out(out, c.out.size()), c.low, c.high);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.out) << c.name;
    EXPECT_EQ(out.back(), 0xEE) << c.name;
  }
}

// Every 16-bit value against the definition in double precision, over limits near and far apart.
TEST(Bit16To8Stretch, EveryValueMatchesTheRealQuotientTruncated) {
  // The pairs include ranges of 1, where a single step up already saturates, ranges just around
  // 256, where the divisor is close to 1, equal limits and one reversed pair.
  const uint16_t limits[][2] = {{0, 65535}, {1000, 50000}, {0, 1},     {65534, 65535}, {12345, 12346},
                                {3, 7},     {1, 65535},    {0, 256},   {7, 263},       {100, 100},
                                {500, 100}, {0, 0},        {40000, 40255}, {40000, 40257}};
  std::vector<uint16_t> all(65536);
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching 65536 and the
  // loop would not end.
  for (uint32_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
  const Bytes in = zv::test::le16(all);
  zv::test::for_each_instruction_set([&](const char* isa) {
    for (const auto& l : limits) {
      const uint16_t low = l[0], high = l[1];
      Bytes out(all.size());
      zv::Bit16To8_Stretch(zv::test::view(in, {.width = 256, .height = 256, .bits = 16}), zv::test::out(out), low,
                           high);
      double scale = (double(high) - double(low)) / 256;
      // Equal limits would divide by zero, so the divisor becomes 1: with both at 100, the value
      // 300 gives 200.
      if (scale == 0) scale = 1.0;
      for (uint32_t v = 0; v < all.size(); ++v) {
        const double q = (double(v) - low) / scale;
        // The order matters. Values up to low are settled first, so a negative q can only come
        // from reversed limits: 500 and 100 give a divisor of -1.5625, and 501 gives -0.64, which
        // must come out as 255. The range check also keeps the cast defined, since converting an
        // out-of-range double to uint8_t is not.
        const uint8_t expected = v <= low ? 0 : (q < 0 || q >= 255) ? 255 : static_cast<uint8_t>(q);
        ASSERT_EQ(out[v], expected) << isa << " low " << low << " high " << high << " v " << v;
      }
    }
  });
}

// The quotient is exact where it is hardest: the values on either side of each step k * d / 256,
// for every small and every large range d and a spread between.
TEST(Bit16To8Stretch, EveryStepEdgeIsExactForManyRanges) {
  std::vector<int32_t> ranges;
  // Each d is taken up to 2048, then each 61st. Those steps reach 63475 and then 63536, from where
  // each d is taken again up to 65535.
  for (int32_t d = 1; d <= 65535; d += d < 2048 || d > 63487 ? 1 : 61) ranges.push_back(d);
  zv::test::for_each_instruction_set([&](const char* isa) {
    for (int32_t d : ranges) {
      std::vector<uint16_t> values;
      for (int32_t k = 1; k <= 256; ++k) {
        // This is k * d / 256 rounded up. For d = 1000 and k = 3 it is 3255 / 256 = 12: 12 gives
        // 3.07 and becomes 3, while 11 gives 2.8 and becomes 2. The edge is at least 1, so edge -
        // 1 cannot wrap, and at most d, so it fits 16 bits.
        const int32_t edge = (k * d + 255) / 256;  // smallest x with 256 x / d >= k
        values.push_back(static_cast<uint16_t>(edge));
        values.push_back(static_cast<uint16_t>(edge - 1));
      }
      const Bytes in = zv::test::le16(values);
      Bytes out(values.size());
      zv::Bit16To8_Stretch(zv::test::view(in, {.width = static_cast<uint32_t>(values.size()), .height = 1, .bits = 16}),
                           zv::test::out(out), 0, static_cast<uint16_t>(d));
      for (size_t i = 0; i < values.size(); ++i) {
        // Dividing d by 256 changes only the exponent of a double, so the divisor itself carries
        // no rounding error.
        const double q = values[i] / (d / 256.0);
        const uint8_t expected = values[i] == 0 ? 0 : q >= 255 ? 255 : static_cast<uint8_t>(q);
        ASSERT_EQ(out[i], expected) << isa << " d " << d << " x " << values[i];
      }
    }
  });
}

TEST(Bit16To8Stretch, TheExportLogsTheNameOnceAndRefusesShortBuffers) {
  zv::test::LogCapture log;
  Bytes in = zv::test::le16({10, 20, 300});
  Bytes out(3, 0xEE);
  // A range of 0 to 512 halves each sample: 10, 20 and 300 become 5, 10 and 150.
  Bits16ToBits8(in.data(), out.data(), 3, 1, 0, 512);
  EXPECT_EQ(out, (Bytes{5, 10, 150}));
  // Read before the refused calls below, so the count concerns the export call alone.
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZORVEX|ZORBASE|Bit16To8_Stretch"), 1);

  Bytes untouched(3, 0xEE);
  zv::Bit16To8_Stretch(zv::test::view(in, {.width = 3, .height = 1, .bits = 16}, in.size() - 1),
                       zv::test::out(untouched), 0, 512);
  zv::Bit16To8_Stretch(zv::test::view(in, {.width = 3, .height = 1, .bits = 16}),
                       zv::test::out(untouched, untouched.size() - 1), 0, 512);
  // A view that says 8 bits is not read as 16-bit samples.
  zv::Bit16To8_Stretch(zv::test::view(in, {.width = 6, .height = 1, .bits = 8}), zv::test::out(untouched), 0, 512);
  // Width 6 at 8 bits covers the same 6 bytes as three 16-bit samples, so the size fits and the
  // depth is what gets the last call refused.
  EXPECT_EQ(untouched, Bytes(3, 0xEE));
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|Bit16To8_Stretch|8-bit frame refused, 16 bits needed"));
}

}  // namespace
