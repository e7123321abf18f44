// The USB2 register-9 sensors' arithmetic against hand-computed numbers: exposure plans, row
// timing, gain tables and colour gains.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cameras/usb2/usb2_exposure.h"
#include "cameras/usb2/usb2_gain.h"

namespace {

namespace u2 = zv::usb2;

// WREN at 12 MHz, reg04 1279, reg05 9, reg0C 0: a row of 1514 / 12 us, 15 us lead.
constexpr u2::WrenRegisters kWrenFullFrame{.column_size = 1279, .blanking = 9, .shutter_delay = 0};

// The row count is the exposure plus the lead, divided by the row time, truncated and held between
// 1 and 15000. For 1 s that is 1000015 / 126.17 = 7926.1, so 7926. What 15000 rows can't hold goes
// to the timer in whole milliseconds: they cover 1892485 us, and 3000000 - 1892485 = 1107515 us
// gives 1107.
TEST(Usb2Exposure, WrenPlansRowsAndTheTimerBeyondTheSensor) {
  struct Case {
    const char* name;
    double us;
    uint16_t rows;
    // Empty means the sensor times the exposure alone, which the comparison keeps apart from a
    // timer of 0.
    std::optional<uint32_t> timer_ms;
  };
  const std::vector<Case> cases = {
      {"1 s fits the sensor", 1e6, 7926, std::nullopt},
      {"3 s: the rest beyond 15000 rows", 3e6, 15000, 1107},
      {"shorter than a row writes 1", 1.0, 1, std::nullopt},
      {"one row exactly", 1514.0 / 12 - 15, 1, std::nullopt},
  };
  const u2::RowTiming timing = u2::wren_row_timing(kWrenFullFrame, 0);
  for (const Case& c : cases) {
    const u2::ExposurePlan plan = u2::plan_exposure(c.us, timing);
    EXPECT_EQ(plan.rows, c.rows) << c.name;
    EXPECT_EQ(plan.timer_ms, c.timer_ms) << c.name;
  }
}

// Past the row limit the timer gets the whole exposure, not the remainder as in the WREN plan.
// With a row of 291 us and a lead of 35.33 us the limit is 4364964.67 us, so 1000 us more gives
// 4365 ms. An exposure of 1 s gives 1000035.33 / 291 = 3436.5, so 3436 rows and no timer.
TEST(Usb2Exposure, SiskinHandsTheWholeExposureToTheTimer) {
  // 12 MHz, full 2592-wide window, no blanking set: N = 1296 + 450, row = 2 * 1746 / 12 us.
  const u2::SiskinRegisters regs{.column_size = 2591, .blanking = 0, .shutter_delay = 0};
  const u2::RowTiming timing = u2::siskin_row_timing(regs, 0);
  EXPECT_DOUBLE_EQ(timing.row_us, 2.0 * 1746 / 12);
  EXPECT_DOUBLE_EQ(timing.lead_us, 2.0 * 212 / 12);
  const double limit = 15000 * timing.row_us - timing.lead_us;
  const u2::ExposurePlan beyond = u2::plan_exposure(limit + 1000.0, timing);
  EXPECT_EQ(beyond.rows, 15000);
  EXPECT_EQ(beyond.timer_ms, static_cast<uint32_t>((limit + 1000.0) / 1000));
  EXPECT_EQ(u2::plan_exposure(0.5, timing).rows, 1);
  const u2::ExposurePlan second = u2::plan_exposure(1e6, timing);
  EXPECT_EQ(second.rows, static_cast<uint16_t>((1e6 + timing.lead_us) / timing.row_us));
  EXPECT_FALSE(second.timer_ms);
}

TEST(Usb2Exposure, BlankingTableClockAndTimerBytes) {
  EXPECT_EQ(u2::minimum_blanking(0, 0), 450);
  EXPECT_EQ(u2::minimum_blanking(2, 2), 1458);
  EXPECT_EQ(u2::minimum_blanking(1, 3), 1468) << "a bin field of 3 takes the last entry";
  EXPECT_EQ(u2::minimum_blanking(3, 3), 1458);
  // Bin fields of 3 read back from the device stay inside the table.
  const u2::RowTiming odd = u2::siskin_row_timing({.column_size = 99, .row_mode = 0x30, .column_mode = 0x30}, 2);
  // Column size 99 means 100 columns, which count as 50 here; the bin field changes the blanking
  // but not that count.
  EXPECT_DOUBLE_EQ(odd.row_us, 2.0 * (50 + 1458) / 48);
  // Column skip 1 halves the columns; a blanking above the minimum wins.
  const u2::RowTiming skip = u2::siskin_row_timing({.column_size = 1999, .blanking = 999, .column_mode = 1}, 1);
  // The 2000 columns become 1000 by the skip and then 500, and the blanking register 999 counts as
  // 1000.
  EXPECT_DOUBLE_EQ(skip.row_us, 2.0 * (500 + 1000) / 24);
  EXPECT_DOUBLE_EQ(u2::pixel_clock_mhz(2), 48.0);
  EXPECT_DOUBLE_EQ(u2::pixel_clock_mhz(1), 24.0);
  EXPECT_DOUBLE_EQ(u2::pixel_clock_mhz(7), 12.0);
  // 1107 is 0x000453, sent high byte first after a leading zero.
  EXPECT_EQ(u2::timer_bytes(1107), (std::array<uint8_t, 4>{0, 0x00, 0x04, 0x53}));
  EXPECT_EQ(u2::timer_bytes(0x12345678), (std::array<uint8_t, 4>{0, 0x34, 0x56, 0x78})) << "24 bits are sent";
}

TEST(Usb2Gain, TablesAtTheirEdgesAndOutsideThem) {
  struct Case {
    double gain;
    uint16_t wren;
  };
  for (const Case& c : std::vector<Case>{{0, 4}, {50, 89}, {100, 1791}, {38.8, 31}, {38.9, 81}, {-5, 4}, {1e9, 1791}})
    EXPECT_EQ(u2::wren_gain_register(c.gain), c.wren) << c.gain;
  struct MCase {
    double gain;
    uint16_t reg;
  };
  // Up to 35 the register is the gain plus 6. From 36 on it is 48 plus 1024 for each step above
  // 36, so 37 gives 1072, and it stops growing at 30 steps.
  for (const MCase& c :
       std::vector<MCase>{{0, 6}, {35, 41}, {36, 48}, {37, 1072}, {66, 48 + 1024 * 30}, {67, 48 + 1024 * 30}, {-1, 6}})
    EXPECT_EQ(u2::siskin_m_gain_register(c.gain), c.reg) << c.gain;
}

// In the first region white balance scales the high byte with an offset of 8: 0x0A is 10, so red
// 0.5 gives 18 * 0.5 - 8 = 1 and blue 2.0 gives 18 * 2 - 8 = 28, or 0x1C. In the third region it
// scales the low six bits instead: 31 becomes 15 for red and 62 for blue, with bit 0x40 kept.
TEST(Usb2Gain, ColourGainInItsThreeRegionsWithWhiteBalance) {
  struct Case {
    const char* name;
    double gain, red, blue;
    u2::ColourGains regs;
  };
  const std::vector<Case> cases = {
      {"first region, neutral", 10, 1.0, 1.0, {0x0A2C, 0x0A2C, 0x0A2C}},
      {"first region, red 0.5 blue 2.0", 10, 0.5, 2.0, {0x0A2C, 0x012C, 0x1C2C}},
      {"second region", 15, 1.0, 1.0, {0x0A61, 0x0A61, 0x0A61}},
      {"third region", 21, 1.0, 1.0, {0x135F, 0x135F, 0x135F}},
      {"third region, red 0.5", 21, 0.5, 2.0, {0x135F, 0x134F, 0x137E}},
      {"a ratio of 0 wraps as 16 bits", 0, 0.0, 1.0, {0x0A00, static_cast<uint16_t>(-8 * 256), 0x0A00}},
  };
  for (const Case& c : cases) EXPECT_EQ(u2::compute_colour_gain(c.gain, c.red, c.blue), c.regs) << c.name;
}

}  // namespace
