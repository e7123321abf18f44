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

ExposurePlan plan_exposure(double microseconds, const RowTiming& t) {
  const double limit = t.max_rows * t.row_us - t.lead_us;
  if (microseconds > limit) {
    const double ms = t.timer_takes_rest ? static_cast<double>(saturate_to<uint32_t>(microseconds - limit)) / 1000.0
                                         : microseconds / 1000.0;
    return {.rows = static_cast<uint16_t>(t.max_rows), .timer_ms = saturate_to<uint32_t>(ms)};
  }
  // A row count whose low 16 bits are zero would stop the integration at once.
  const uint32_t rows = t.row_us > 0.0 ? saturate_to<uint32_t>((microseconds + t.lead_us) / t.row_us) : 0;
  const auto low = static_cast<uint16_t>(rows);
  return {.rows = low == 0 ? uint16_t{1} : low, .timer_ms = std::nullopt};
}

std::array<uint8_t, 4> timer_bytes(uint32_t ms) {
  return {0, static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(ms)};
}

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
  const uint32_t half_row =
      (columns >> 1) + std::max<uint32_t>(minimum_blanking(column_bin, row_bin), regs.blanking + 1u);
  return {.row_us = 2.0 * p * half_row, .lead_us = 2.0 * p * (208.0 * row_bin + regs.shutter_delay + 212.0),
          .timer_takes_rest = false};
}

}  // namespace zv::usb2
