/*
 * Tests the static arithmetic of ZORCAM, which needs no camera object: thermistor conversions
 * between temperature, resistance and millivolts, byte extraction, and the split of an exposure
 * into a long count and lines. The last test checks that the pixel members pass their arguments
 * and size limits on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "transport/zorcam.h"

namespace {

struct ThermistorReference {
  double celsius;
  double kohm;
  double millivolt;
};

TEST(Thermistor, MatchesTheReferenceValues) {
  const ThermistorReference refs[] = {{25.0, 9.991, 25.72}, {-20.0, 70.47, -1214.9}, {0.0, 27.68, -749.2}};
  for (const auto& r : refs) {
    EXPECT_NEAR(ZORCAM::celsiusToResistance(r.celsius), r.kohm, 0.005) << r.celsius;
    EXPECT_NEAR(ZORCAM::celsiusToMillivolt(r.celsius), r.millivolt, 0.05) << r.celsius;
    EXPECT_NEAR(ZORCAM::resistanceToCelsius(r.kohm), r.celsius, 0.01) << r.kohm;
    EXPECT_NEAR(ZORCAM::millivoltToCelsius(r.millivolt), r.celsius, 0.01) << r.millivolt;
  }
}

TEST(Thermistor, RoundTripsEveryTemperatureOfTheRange) {
  // A step of 0.25 is exact in binary, so t reaches 50.0 without drift and both ends of the range
  // are tested.
  for (double t = -50.0; t <= 50.0; t += 0.25) {
    EXPECT_NEAR(ZORCAM::millivoltToCelsius(ZORCAM::celsiusToMillivolt(t)), t, 1e-9) << t;
    EXPECT_NEAR(ZORCAM::resistanceToCelsius(ZORCAM::celsiusToResistance(t)), t, 1e-9) << t;
  }
}

TEST(Thermistor, ClampsTemperatureAndResistance) {
  EXPECT_EQ(ZORCAM::celsiusToMillivolt(60.0), ZORCAM::celsiusToMillivolt(50.0));
  EXPECT_EQ(ZORCAM::celsiusToResistance(-80.0), ZORCAM::celsiusToResistance(-50.0));
  EXPECT_EQ(ZORCAM::resistanceToCelsius(0.2), ZORCAM::resistanceToCelsius(1.0));
  EXPECT_EQ(ZORCAM::resistanceToCelsius(5000.0), ZORCAM::resistanceToCelsius(400.0));
  // Voltages of a divider with R above 400 kOhm or below 1 kOhm read as the clamp.
  const double above_400k = 33000.0 / (500.0 + 10.0) - 1625.0;
  const double below_1k = 33000.0 / (0.5 + 10.0) - 1625.0;
  EXPECT_DOUBLE_EQ(ZORCAM::millivoltToCelsius(above_400k), ZORCAM::resistanceToCelsius(400.0));
  EXPECT_DOUBLE_EQ(ZORCAM::millivoltToCelsius(below_1k), ZORCAM::resistanceToCelsius(1.0));
  // At -1625 mV the divider term 33000 / (R + 10) is zero, and solving it for R would divide by
  // zero; the result must still be finite.
  EXPECT_TRUE(std::isfinite(ZORCAM::millivoltToCelsius(-1625.0)));
}

TEST(ByteExtraction, TakesTheNamedBytes) {
  EXPECT_EQ(ZORCAM::getMSB(0x1234), 0x12);
  EXPECT_EQ(ZORCAM::getLSB(0x1234), 0x34);
  EXPECT_EQ(ZORCAM::getByte2Of32(0x12345678), 0x34);
  EXPECT_EQ(ZORCAM::getByte1Of32(0x12345678), 0x56);
}

struct SplitCase {
  double e, a, b, m, t;
  uint32_t longcount, lines;
};

TEST(ExposureSplit, SplitsIntoLongCountAndLines) {
  // First row: 503 - (10.0 - 0.23) / 0.066 = 354.97, cut to 354. Third row: 35.0 - 3.2 - 503 x
  // 0.066 = -1.398, yet the count is 1, and (1 + 1.398) / 0.066 = 36.3 gives 36 lines.
  const SplitCase cases[] = {
      {10.0, 0.23, 3.2, 503, 0.066, 0, 354},    // within one frame
      {100.0, 0.23, 3.2, 503, 0.066, 64, 6},    // d = 63.602: 64 ms counted, 36.398 - 36 left in lines
      {35.0, 0.23, 3.2, 503, 0.066, 1, 36},     // past the frame but before the long overhead
      {0.0, 0.23, 3.2, 503, 0.066, 0, 503},     // more lines than the frame has: clamped
      {20.0, 0.845, 3.8, 299, 0.037, 6, 23},    // the short-frame sensor mode
  };
  for (const auto& c : cases) {
    // No case expects 99, so an output left unwritten shows as a mismatch.
    uint32_t longcount = 99, lines = 99;
    EXPECT_EQ(ZORCAM::getExpSetting(c.e, &longcount, &lines, c.a, c.b, c.m, c.t), 0);
    EXPECT_EQ(longcount, c.longcount) << c.e;
    EXPECT_EQ(lines, c.lines) << c.e;
  }
}

}  // namespace

// The camera's byte-order members reach the shared pixel helpers, size checks included.
TEST(ByteOrderMembers, ForwardToThePixelHelpers) {
  uint8_t frame[4] = {0xAB, 0x0C, 0x12, 0x34};
  // The sample 0xABC arrives as its upper eight bits, then its lower four; it becomes 0xABC0,
  // stored low byte first.
  ZORCAM::SWIFT_MSBLSB12BITS(frame, sizeof frame, 2, 1);
  EXPECT_EQ(frame[0], 0xC0);
  EXPECT_EQ(frame[1], 0xAB);
  uint8_t wide[4] = {};
  const uint8_t narrow[2] = {1, 2};
  // Two 16-bit pixels need 4 bytes and only 3 are offered. The source bytes are nonzero, so a
  // partial copy would show in the OR below.
  ZORCAM::bits8To16(wide, 3, narrow, sizeof narrow, 2, 1);  // destination too small: untouched
  EXPECT_EQ(wide[0] | wide[1] | wide[2] | wide[3], 0);
}
