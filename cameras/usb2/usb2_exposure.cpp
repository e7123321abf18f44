/*
 * Turns a requested exposure into integration rows and, when it is too long for them, a firmware
 * timer count. Each *_row_timing function reduces one sensor's registers and clock to a RowTiming,
 * and plan_exposure works from that alone, so sensor differences stay out of the plan. The
 * functions keep no state.
 */
#include "cameras/usb2/usb2_exposure.h"

#include <algorithm>

#include "camera/saturate.h"

namespace zv::usb2 {

double pixel_clock_mhz(uint32_t usbspeed) {
  switch (usbspeed) {
    case 2: return 48.0;
    case 1: return 24.0;
    default: return 12.0;
  }
}

ExposurePlan plan_exposure(double requested_us, const RowTiming& t) {
  const double microseconds = t.whole_microseconds ? saturate_to<uint32_t>(requested_us) : requested_us;
  // The longest exposure the rows can cover. With 20 us rows, 65000 rows and no lead it is 1300000
  // us; a 2000000 us request then leaves 700000 us, a timer of 700 ms.
  const double limit = t.max_rows * t.row_us - t.lead_us;
  if (microseconds > limit) {
    const uint32_t timer_us = t.timer_takes_rest ? saturate_to<uint32_t>(microseconds - limit - t.timer_extra_us)
                                                 : saturate_to<uint32_t>(microseconds);
    // When the timer takes the whole exposure, the milliseconds come from the uncut request, so
    // the 32-bit limit on timer_us does not shorten them.
    const double ms = t.timer_takes_rest ? timer_us / 1000.0 : microseconds / 1000.0;
    return {.rows = static_cast<uint16_t>(t.max_rows), .timer_ms = saturate_to<uint32_t>(ms), .timer_us = timer_us};
  }
  // A row count whose low 16 bits are zero would stop the integration at once.
  const uint32_t rows = t.row_us > 0.0 ? saturate_to<uint32_t>((microseconds + t.lead_us) / t.row_us) : 0;
  // An exposure under one row, such as 10 us with 20 us rows, divides to 0 and is raised to 1.
  const auto low = static_cast<uint16_t>(rows);
  return {.rows = low == 0 ? uint16_t{1} : low, .timer_ms = std::nullopt};
}

// One hour is 3600000 ms, 0x36EE80, and gives 0, 0x36, 0xEE, 0x80.
std::array<uint8_t, 4> timer_bytes(uint32_t ms) {
  return {0, static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(ms)};
}

// Column size 1279 and blanking 9 make 1514 periods, about 31.54 us at 48 MHz. max_rows keeps its
// default of 15000.
RowTiming wren_row_timing(const WrenRegisters& regs, uint32_t usbspeed) {
  const double p = pixel_period_us(usbspeed);
  const double delay = 4.0 * regs.shutter_delay * p;
  return {.row_us = (regs.column_size + regs.blanking + 226.0) * p, .lead_us = 180.0 * p + delay,
          .timer_takes_rest = true};
}

uint16_t minimum_blanking(uint32_t column_bin, uint32_t row_bin) {
  constexpr uint16_t kTable[3][3] = {{450, 796, 1488}, {430, 776, 1468}, {420, 766, 1458}};
  return kTable[std::min(column_bin, 2u)][std::min(row_bin, 2u)];
}

RowTiming siskin_row_timing(const SiskinRegisters& regs, uint32_t usbspeed) {
  const double p = pixel_period_us(usbspeed);
  const uint32_t row_bin = (regs.row_mode >> 4) & 3;
  const uint32_t column_bin = (regs.column_mode >> 4) & 3;
  const uint32_t column_skip = regs.column_mode & 7;
  const auto columns = static_cast<uint16_t>((regs.column_size + 1u) / (column_skip + 1u));
  // The larger blanking wins. With 2592 columns, no skip or bin and a small blanking register,
  // 1296 + 450 = 1746 periods are counted, doubled below to 72.75 us at 48 MHz.
  const uint32_t half_row =
      (columns >> 1) + std::max<uint32_t>(minimum_blanking(column_bin, row_bin), regs.blanking + 1u);
  return {.row_us = 2.0 * p * half_row, .lead_us = 2.0 * p * (208.0 * row_bin + regs.shutter_delay + 212.0),
          .timer_takes_rest = false};
}

// The clock test avoids a division by zero when pllratio is 0. The row is then 0, the limit in
// plan_exposure is 0 too, and the timer takes the full time.
RowTiming egret_row_timing(uint16_t line_length, uint32_t usbspeed, double pllratio) {
  const double clock = pllratio * pixel_clock_mhz(usbspeed);
  return {.row_us = clock > 0.0 ? line_length / clock : 0.0, .max_rows = kArMaxRows, .timer_takes_rest = true,
          .whole_microseconds = true};
}

double martin_c_pixel_period_us(uint32_t cambits, uint32_t usbspeed) {
  double clock = 0.0;
  if (cambits == 8)
    clock = usbspeed == 1 ? 12.0 : 24.0;
  else
    clock = usbspeed == 0 ? 6.0 : 12.0;
  return 0.5 / clock;
}

RowTiming martin_c_row_timing(uint16_t line_length, uint32_t cambits, uint32_t usbspeed) {
  const double p = martin_c_pixel_period_us(cambits, usbspeed);
  // A line length of 469 at 8 bits and speed 0 gives rows of about 9.77 us, and 65535 periods take
  // about 1365 us off the timer's rest.
  return {.row_us = line_length * p, .max_rows = kArMaxRows, .timer_takes_rest = true, .timer_extra_us = 65535.0 * p};
}

double lark_cmos_clock_mhz(uint32_t chipoutputbits, uint32_t usbspeed) {
  if (usbspeed == 0) return 12.0;
  if (usbspeed == 1 || chipoutputbits != 8) return 24.0;
  return 48.0;
}

// A reg300c of 1650 at 24 MHz and a ratio of 1 gives a 68.75 us row.
RowTiming lark_row_timing(uint32_t reg300c, uint32_t chipoutputbits, uint32_t usbspeed, double pllratio) {
  const double clock = pllratio * lark_cmos_clock_mhz(chipoutputbits, usbspeed);
  return {.row_us = clock > 0.0 ? reg300c / clock : 0.0, .max_rows = kArMaxRows, .timer_takes_rest = true,
          .whole_microseconds = true};
}

}  // namespace zv::usb2
