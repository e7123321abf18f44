// The AR-type sensors' gain arithmetic against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "cameras/usb2/ar_gain.h"

namespace {

namespace u2 = zv::usb2;
constexpr double kArNaN = std::numeric_limits<double>::quiet_NaN();

// A choice is a column gain code (x1, x2, x4, x8), an optional extra step of x1.25, and a digital
// value in 1/32 units.
TEST(ArGain, SearchFindsTheClosestFactorAndClampsTheGain) {
  struct Case {
    const char* name;
    double gain;
    u2::ArGainChoice want;
  };
  // Gain 50 asks for 50 * 38.7652 / 100 + 1.0348 = 20.417. Through x10 that leaves 2.0417, or 65.3
  // thirty-seconds, cut to 65. Gain 10 asks for 4.911: x1.25 with 125/32 reaches 4.883, closer
  // than x2 with 78/32 at 4.875, so the smaller factor wins.
  const std::vector<Case> cases = {
      {"50: x10 with 2 + 1/32", 50, {{3, true}, 65}},
      {"10: x1.25 with 3 + 29/32", 10, {{0, true}, 125}},
      {"0: x1 with 1 + 1/32", 0, {{0, false}, 33}},
      {"100: x10, the smaller factors need more than 3", 100, {{3, true}, 127}},
      {"above the range clamps to 100", 250, {{3, true}, 127}},
      {"below the range clamps to 0", -40, {{0, false}, 33}},
      {"NaN is 0", kArNaN, {{0, false}, 33}},
  };
  for (const Case& c : cases) EXPECT_EQ(u2::search_ar_gain(c.gain), c.want) << c.name;
}

TEST(ArGain, EveryGainInTheRangeFindsAUsableDigitalGain) {
  for (double g = 0.0; g <= 100.0; g += 0.25) {
    const u2::ArGainChoice c = u2::search_ar_gain(g);
    // The usable digital range is 32 to 127, that is 1.0 up to just under 4 in steps of 1/32.
    ASSERT_GE(c.value, 32) << g;
    ASSERT_LE(c.value, 127) << g;
    // The choice lands within one fraction step of the largest factor of the target.
    const double factors[4] = {1.0, 2.0, 4.0, 8.0};
    const double total = factors[c.column.code] * (c.column.extra_step ? 1.25 : 1.0) * c.value / 32.0;
    ASSERT_NEAR(total, g * 38.7652 / 100 + 1.0348, 10.0 / 32.0) << g;
  }
}

TEST(ArGain, RegistersOfAChoice) {
  // The code goes into bits 4 and 5, and the old code there has to be cleared first: 0x1330 with
  // code 0 becomes 0x1300.
  EXPECT_EQ(u2::with_column_gain(0x1330, 0), 0x1300);
  EXPECT_EQ(u2::with_column_gain(0x1300, 2), 0x1320);
  EXPECT_EQ(u2::with_column_gain(0x5330, 1), 0x5310);  // other bits kept
  // The extra step shows up as bit 8.
  EXPECT_EQ(u2::ar_3ee4({3, true}), 0xD308);
  EXPECT_EQ(u2::ar_3ee4({3, false}), 0xD208);
}

TEST(ArGain, ColourGainsInEachModelsOrderOfEvaluation) {
  // The colour percentage is offset by 50, so 50 is neutral and 0 halves: 65 * 50 / 100 = 32.5,
  // cut to 32. The result may exceed the 127 of the base value: 127 * 250 / 100 gives 317.
  EXPECT_EQ(u2::egret_colour_gain(65, 50), 65);
  EXPECT_EQ(u2::egret_colour_gain(65, 0), 32);
  EXPECT_EQ(u2::egret_colour_gain(100, 150), 200);
  EXPECT_EQ(u2::terndamson_colour_gain(33, 0), 16);
  EXPECT_EQ(u2::terndamson_colour_gain(127, 200), 317);
  // (90 + 50) / 100 * 45 is 62.99.. in doubles; 45 * 140 / 100 is 63.
  EXPECT_EQ(u2::egret_colour_gain(45, 90), 63);
  EXPECT_EQ(u2::terndamson_colour_gain(45, 90), 62);
}

TEST(ArGain, LarkMonoTable) {
  struct Case {
    double gain;
    u2::LarkMonoGain want;
  };
  // Whole gains 1 to 7 walk through the column settings at value 32. Above 7 the column stays at
  // the top and the value grows by 1.1 for each started step: 7.5 and 8 give 35, 28 gives 32 *
  // 1.1^21 = 236.8, cut to 236, and 29 would pass 255 and stops there. Fractions below 7, zero,
  // negatives and NaN choose no column.
  const std::vector<Case> cases = {
      {1, {u2::ArColumnGain{0, false}, 32}}, {2, {u2::ArColumnGain{0, true}, 32}},
      {3, {u2::ArColumnGain{1, false}, 32}}, {4, {u2::ArColumnGain{1, true}, 32}},
      {5, {u2::ArColumnGain{2, false}, 32}}, {6, {u2::ArColumnGain{2, true}, 32}},
      {7, {u2::ArColumnGain{3, false}, 32}}, {7.5, {u2::ArColumnGain{3, true}, 35}},
      {8, {u2::ArColumnGain{3, true}, 35}},  {28, {u2::ArColumnGain{3, true}, 236}},
      {29, {u2::ArColumnGain{3, true}, 255}}, {1e9, {u2::ArColumnGain{3, true}, 255}},
      {2.5, {std::nullopt, 2}},              {0, {std::nullopt, 0}},
      {-3, {std::nullopt, 0}},               {kArNaN, {std::nullopt, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(u2::lark_mono_gain(c.gain), c.want) << c.gain;
}

TEST(ArGain, LarkColourBaseAndEntries) {
  // Fifteen steps above 7 would make 32 * 1.1^15 = 133.7, but the expected base is 128; with the
  // largest entry here, 128 + 127 = 255.
  EXPECT_EQ(u2::lark_colour_gain(22, 0), (u2::LarkColourGain{u2::ArColumnGain{3, true}, 128.0}));
  EXPECT_EQ(u2::lark_colour_entry(128.0, 127), 255u);
  EXPECT_EQ(u2::lark_colour_gain(1, 0), (u2::LarkColourGain{u2::ArColumnGain{0, false}, 32.0}));
  EXPECT_EQ(u2::lark_colour_entry(32.0, 0), 32u);
  // 2.5 after 5: the column gain of 5 stays and the base is the previous gain.
  EXPECT_EQ(u2::lark_colour_gain(2.5, 5), (u2::LarkColourGain{std::nullopt, 5.0}));
  const u2::LarkColourGain nine = u2::lark_colour_gain(9, 0);
  EXPECT_DOUBLE_EQ(nine.base, 32.0 * 1.1 * 1.1);
  // The entry is added to the base and the sum cut: 38.72 + 10.5 = 49.22 gives 49.
  EXPECT_EQ(u2::lark_colour_entry(nine.base, 10.5), 49u);
  EXPECT_EQ(u2::lark_colour_entry(kArNaN, 0), 0u);
}

TEST(ArGain, MartinStagesFineFieldsAndRegisters) {
  struct Case {
    double gain;
    u2::MartinGainStages want;
  };
  // The first stage climbs to 3 before the second leaves 1, so 33.4 gives {3, 1} and 50 gives {3,
  // 2}. {3, 7} is the end of the range, and NaN counts as 0.
  const std::vector<Case> cases = {{0, {0, 1}},  {11.2, {1, 1}}, {33.4, {3, 1}}, {50, {3, 2}},
                                   {100, {3, 7}}, {150, {3, 7}},  {-5, {0, 1}},   {kArNaN, {0, 1}}};
  for (const Case& c : cases) EXPECT_EQ(u2::martin_c_gain_stages(c.gain), c.want) << c.gain;

  // The fine field has six bits. 39 lands on 62 (39 * 1.6 = 62.4), and 40 would make 64, so it
  // stops at 63.
  EXPECT_EQ(u2::martin_c_fine(20), 32);
  EXPECT_EQ(u2::martin_c_fine(39), 62);
  EXPECT_EQ(u2::martin_c_fine(40), 63);
  EXPECT_EQ(u2::martin_c_fine(1e6), 63);
  EXPECT_EQ(u2::martin_c_fine(-5), 0);
  EXPECT_EQ(u2::martin_c_fine(kArNaN), 0);

  // The second stage sits from bit 12 up, the first from bit 6 and the fine field below: 0x2000 +
  // 3 * 64 + 32 = 0x20E0.
  EXPECT_EQ(u2::martin_c_colour_register({3, 2}, u2::martin_c_fine(20)), 0x20E0);
  EXPECT_EQ(u2::martin_c_colour_register({3, 2}, u2::kMartinGreenFine), 0x20D0);
  EXPECT_EQ(u2::martin_c_colour_register({3, 7}, 63), 0x70FF);
}

}  // namespace
