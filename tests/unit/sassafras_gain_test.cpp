// The SASSAFRAS-pattern gain mappings against the values the cameras expect on the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cameras/lowlevel/sassafras_gain.h"

namespace {

namespace ll = zv::lowlevel;
using W = ll::A4ExWords;

// Word 0 carries the analog value, words 1, 3 and 5 the digital gain of each colour, and word 7 is
// 1 where HCG is on. The monochrome tables fill only word 1 of the three digital ones.
TEST(SassafrasGain, WordsByClassReadModeAndGain) {
  struct Case {
    const char* name;
    ll::GainTable table;
    uint32_t mode;
    double gain;
    W words;
  };
  // The rows sit on both sides of each switch. In C mode 0 the analog value climbs 40 a step, from
  // 2400 at gain 0 to 3400 at 25. At 26 HCG comes on and it drops to 26 * 40 + 1400 = 2440. It
  // reaches 4000 at 65 and stays there, and the digital words take over from their base of 8: gain
  // 66 gives 66 - 65 + 8 = 9, and gain 140 gives 83.
  const std::vector<Case> cases = {
      {"C mode 0 gain 0", ll::kGainSassafrasC, 0, 0, {2400, 8, 0, 8, 0, 8, 0, 0}},
      {"C mode 0 gain 25 (last without HCG)", ll::kGainSassafrasC, 0, 25, {3400, 8, 0, 8, 0, 8, 0, 0}},
      {"C mode 0 gain 26 (HCG on)", ll::kGainSassafrasC, 0, 26, {2440, 8, 0, 8, 0, 8, 0, 1}},
      {"C mode 0 gain 66 (digital)", ll::kGainSassafrasC, 0, 66, {4000, 9, 0, 9, 0, 9, 0, 1}},
      {"C mode 0 gain 140", ll::kGainSassafrasC, 0, 140, {4000, 83, 0, 83, 0, 83, 0, 1}},
      {"C mode 1 gain 55", ll::kGainSassafrasC, 1, 55, {2200, 8, 0, 8, 0, 8, 3, 0}},
      {"C mode 1 gain 56", ll::kGainSassafrasC, 1, 56, {88, 8, 0, 8, 0, 8, 2, 1}},
      {"C mode 2 gain 50", ll::kGainSassafrasC, 2, 50, {3200, 8, 0, 8, 0, 8, 0, 0}},
      {"M mode 1 gain 101", ll::kGainSassafrasM, 1, 101, {4000, 9, 0, 0, 0, 0, 2, 1}},
      {"IRONWOODC mode 1 gain 99", ll::kGainIronwoodC, 1, 99, {3911, 8, 0, 8, 0, 8, 2, 1}},
      {"IRONWOODC mode 1 gain 100", ll::kGainIronwoodC, 1, 100, {4000, 8, 0, 8, 0, 8, 3, 1}},
      {"IRONWOODC mode 1 gain 101", ll::kGainIronwoodC, 1, 101, {4000, 9, 0, 9, 0, 9, 3, 1}},
      {"NEEMC mode 1 gain 150", ll::kGainNeemC, 1, 150, {4000, 58, 0, 58, 0, 58, 0, 1}},
      {"PAPAYA mode 0 gain 600", ll::kGainPapaya, 0, 600, {511, 153, 0, 153, 0, 153, 0, 0}},
      {"OSAGEVALE mode 5 gain 50", ll::kGainOsageVale, 5, 50, {2000, 8, 0, 0, 0, 0, 2, 1}},
      // Beyond the listed rows: the same boundaries on the other classes.
      {"IRONWOODC mode 0 is SASSAFRAS's", ll::kGainIronwoodC, 0, 26, {2440, 8, 0, 8, 0, 8, 0, 1}},
      {"M mode 2 gain 101", ll::kGainSassafrasM, 2, 101, {4000, 9, 0, 0, 0, 0, 0, 0}},
      {"OSAGEVALE mode 6 gain 101", ll::kGainOsageVale, 6, 101, {4000, 9, 0, 0, 0, 0, 3, 0}},
  };
  // The call takes the gain before the mode, the reverse of the fields in Case. Both are numbers,
  // so swapped arguments would still compile.
  for (const Case& c : cases) EXPECT_EQ(ll::gain_words(c.table, c.gain, c.mode), c.words) << c.name;
}

// Gain 30 is below the digital range, so each colour starts from the base of 8: a balance of 10
// leaves 8, 15 gives 12 and 20 gives 16. The analog word, 30 * 40 + 1400 = 2600, is not touched by
// the balance.
TEST(SassafrasGain, WhiteBalanceScalesEachColourOfTheDigitalGain) {
  EXPECT_EQ(ll::gain_words(ll::kGainSassafrasC, 30, 0, {.red = 15, .green = 10, .blue = 20}),
            (W{2600, 12, 0, 8, 0, 16, 0, 1}));
  // The monochrome layout ignores it.
  EXPECT_EQ(ll::gain_words(ll::kGainSassafrasM, 30, 0, {.red = 15, .green = 10, .blue = 20}),
            (W{2600, 8, 0, 0, 0, 0, 0, 1}));
}

TEST(SassafrasGain, ValuesOutsideTheRangeKeepTheirLowBitsAndNeverOverflow) {
  // Truncated through a 64-bit integer, then cut to 16 bits: 70000 - 65 + 8 = 69943 -> 4407.
  EXPECT_EQ(ll::gain_words(ll::kGainSassafrasM, 70000, 0)[1], 4407);
  // A negative analog value keeps its two's-complement low bits; NaN gives 0.
  EXPECT_EQ(ll::gain_words(ll::kGainSassafrasM, -100, 1)[0], static_cast<uint16_t>(-4000));
  // Converting NaN to an integer is undefined in C++, so the 0 expected in word 1 has to come from
  // an explicit rule.
  const W nan = ll::gain_words(ll::kGainSassafrasC, std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(nan[0], 4000) << "NaN fails every comparison and lands on the last segment";
  EXPECT_EQ(nan[1], 0);
  // A value too large even for 64 bits still has a defined result: all sixteen low bits set, as in
  // the largest signed 64-bit integer.
  EXPECT_EQ(ll::gain_words(ll::kGainSassafrasC, 1e300, 0)[1], 0xFFFF);
}

}  // namespace
