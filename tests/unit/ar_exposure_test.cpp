// The AR-type sensors' row timing: exposure plans of EGRET, MARTIN_C and LARK against hand-worked
// numbers.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cameras/usb2/usb2_exposure.h"

namespace {

namespace u2 = zv::usb2;

// An empty timer_ms means the sensor's rows cover the whole exposure. A 0 is different: the
// exposure is long, but less than a millisecond is left for the timer. timer_us holds the same
// remainder in whole microseconds.
struct ArPlanCase {
  const char* name;
  double us;
  uint16_t rows;
  std::optional<uint32_t> timer_ms;
  uint32_t timer_us;
};

void ar_expect_plans(const u2::RowTiming& timing, const std::vector<ArPlanCase>& cases) {
  for (const ArPlanCase& c : cases) {
    const u2::ExposurePlan plan = u2::plan_exposure(c.us, timing);
    EXPECT_EQ(plan.rows, c.rows) << c.name;
    EXPECT_EQ(plan.timer_ms, c.timer_ms) << c.name;
    EXPECT_EQ(plan.timer_us, c.timer_us) << c.name;
  }
}

TEST(ArExposure, LarkRowTimeAndTheLongShortBoundary) {
  // Traffic 30 on the 1280-wide output: 0x300C = 3150 at 12 MHz, ratio 1.
  const u2::RowTiming timing = u2::lark_row_timing(3150, 8, 0, 1.0);
  EXPECT_DOUBLE_EQ(timing.row_us, 262.5);
  // The longest exposure on the sensor alone is 65000 rows * 262.5 us = 17062500 us.
  EXPECT_DOUBLE_EQ(timing.max_rows * timing.row_us, 17062500.0);
  // Beyond that limit the rows stay at 65000 and the timer takes the rest: 20000000 - 17062500 =
  // 2937500 us, with the milliseconds cut to 2937. Below it the row count is cut, not rounded:
  // 20000 / 262.5 = 76.19 gives 76.
  ar_expect_plans(timing, {
                           {"at the limit stays short", 17062500.0, 65000, std::nullopt, 0},
                           {"a fraction more is cut to whole microseconds", 17062500.9, 65000, std::nullopt, 0},
                           {"1 us more goes long", 17062501.0, 65000, 0, 1},
                           {"20 s: the rest to the timer", 20e6, 65000, 2937, 2937500},
                           {"shorter than a row integrates one", 100.0, 1, std::nullopt, 0},
                           {"20 ms", 20000.0, 76, std::nullopt, 0},
                       });
}

TEST(ArExposure, LarkClockByDepthAndSpeed) {
  struct Case {
    uint32_t bits, speed;
    double mhz;
  };
  // At 8 bits a speed above 2 runs like 2 (7 gives 48 MHz), while at 12 bits speed 2 gains nothing
  // over 1.
  for (const Case& c : {Case{8, 0, 12}, Case{8, 1, 24}, Case{8, 2, 48}, Case{8, 7, 48}, Case{12, 0, 12},
                        Case{12, 1, 24}, Case{12, 2, 24}})
    EXPECT_DOUBLE_EQ(u2::lark_cmos_clock_mhz(c.bits, c.speed), c.mhz) << c.bits << ' ' << c.speed;
  // The clock ratio divides the row time.
  EXPECT_DOUBLE_EQ(u2::lark_row_timing(1388, 8, 1, 65.0 / 42.0).row_us, 1388.0 / (24.0 * 65.0 / 42.0));
  // A ratio of 0 must give a row time of 0, not the infinity a plain division would.
  EXPECT_DOUBLE_EQ(u2::lark_row_timing(1388, 8, 1, 0.0).row_us, 0.0);
}

TEST(ArExposure, EgretLineLengthAndTheTimer) {
  // 1650 clocks at 12 MHz: 137.5 us a row, 8.9375 s at most on the sensor.
  const u2::RowTiming timing = u2::egret_row_timing(1650, 0, 1.0);
  EXPECT_DOUBLE_EQ(timing.row_us, 137.5);
  // 1000000 / 137.5 = 7272.7 is cut to 7272 rows; 10 s leaves 10000000 - 8937500 = 1062500 us.
  ar_expect_plans(timing, {
                           {"1 s", 1e6, 7272, std::nullopt, 0},
                           {"10 s: the rest beyond 65000 rows", 1e7, 65000, 1062, 1062500},
                           {"0 programs one row", 0.0, 1, std::nullopt, 0},
                       });
  EXPECT_DOUBLE_EQ(u2::egret_row_timing(1388, 2, 1.0).row_us, 1388.0 / 48.0);
}

TEST(ArExposure, EgretWithALineLengthOfZeroSendsEveryExposureToTheTimer) {
  // With a row time of 0 the 65000 rows last no time, so the short limit is 0 and each whole
  // microsecond counts as long. The hour, 3600000000 us, still fits the 32-bit timer_us.
  const u2::RowTiming timing = u2::egret_row_timing(0, 0, 1.0);
  EXPECT_EQ(timing.row_us, 0.0);
  ar_expect_plans(timing, {
                           {"1 ms", 1000.0, 65000, 1, 1000},
                           {"a fraction of a microsecond is none", 0.5, 1, std::nullopt, 0},
                           {"0 programs one row", 0.0, 1, std::nullopt, 0},
                           {"an hour", 3.6e9, 65000, 3600000, 3600000000u},
                       });
}

TEST(ArExposure, MartinClockAndTheExtraRowsOfALongExposure) {
  struct Case {
    uint32_t bits, speed;
    double mhz;
  };
  // The pixel period is half a clock period, hence 0.5 / MHz. Speed does not rise in order: at 8
  // bits, speed 1 is the slow one.
  for (const Case& c : {Case{8, 0, 24}, Case{8, 1, 12}, Case{8, 2, 24}, Case{16, 0, 6}, Case{16, 1, 12},
                        Case{16, 2, 12}})
    EXPECT_DOUBLE_EQ(u2::martin_c_pixel_period_us(c.bits, c.speed), 0.5 / c.mhz) << c.bits << ' ' << c.speed;

  // Full window 469 clocks at 8 bits, speed 0: 469 / 48 us a row.
  const u2::RowTiming timing = u2::martin_c_row_timing(469, 8, 0);
  const double max_short = 65000 * 469.0 / 48.0;
  // A long exposure also gets 65535 extra pixel periods of 1/48 us, about 1365.3 us, before the
  // timer counts. For 1 s: 1000000 - 635104.2 - 1365.3 = 363530.5 us, cut to 363530. An exposure
  // 100 us past the rows lies inside the extra periods, so it is long with a timer of 0.
  const double extra = 65535.0 / 48.0;
  ar_expect_plans(timing, {
                           {"20 ms", 20000.0, 2046, std::nullopt, 0},
                           {"1 s: the rest past 65000 rows and 65535 periods", 1e6, 65000,
                            static_cast<uint32_t>((1e6 - max_short - extra) / 1000), 363530},
                           {"within the extra periods the timer gets 0", max_short + 100.0, 65000, 0, 0},
                       });
}

}  // namespace
