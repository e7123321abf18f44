// Exposure timing of the USB2 register-programmed sensors. A sensor integrates a whole number of
// row periods up to a fixed row count; anything longer goes to the camera firmware's timer
// (request 0xC1 with a millisecond count). The row period follows from sensor registers and the
// pixel clock that the readout speed selects. Pure arithmetic: the cameras read the registers
// and send what the plan says.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zv::usb2 {

// Pixel clock of the register-programmed sensors by readout speed: 48, 24 or 12 MHz.
double pixel_clock_mhz(uint32_t usbspeed);
// Pixel period in microseconds.
inline double pixel_period_us(uint32_t usbspeed) { return 1.0 / pixel_clock_mhz(usbspeed); }

// A sensor's row timing for one exposure: the row period, the time the sensor adds to (or takes
// from) an exposure of whole rows, and whether a longer exposure hands the firmware the rest
// beyond the sensor's longest integration or the whole exposure.
struct RowTiming {
  double row_us = 0.0;
  double lead_us = 0.0;
  uint32_t max_rows = 15000;
  bool timer_takes_rest = true;
  // What the sensor integrates beyond its longest row count, taken off the timer's rest.
  double timer_extra_us = 0.0;
  // The request is cut to whole microseconds before it is compared and divided.
  bool whole_microseconds = false;
};

// What an exposure programs: the integration rows and, for a long one, the firmware timer's
// milliseconds (none: the timer off).
struct ExposurePlan {
  uint16_t rows = 1;
  std::optional<uint32_t> timer_ms;
  // The timer's time in microseconds before it is cut to milliseconds (0 without the timer).
  uint32_t timer_us = 0;
};

ExposurePlan plan_exposure(double microseconds, const RowTiming& timing);

// The four data bytes of request 0xC1: 0, then the count's low 24 bits most significant first.
// A count of 0 switches the timer off.
std::array<uint8_t, 4> timer_bytes(uint32_t milliseconds);

// The sensor registers the row period comes from, as read back.
struct WrenRegisters {
  uint16_t column_size = 0;  // 0x04
  uint16_t blanking = 0;     // 0x05
  uint16_t shutter_delay = 0;  // 0x0C
};
RowTiming wren_row_timing(const WrenRegisters& regs, uint32_t usbspeed);

struct SiskinRegisters {
  uint16_t column_size = 0;  // 0x04
  uint16_t blanking = 0;     // 0x05
  uint16_t shutter_delay = 0;  // 0x0C
  uint16_t row_mode = 0;     // 0x22: row bin in bits 4-5
  uint16_t column_mode = 0;  // 0x23: column bin in bits 4-5, column skip in bits 0-2
};
// The least horizontal blanking the sensor allows at a column and row bin field; a field of 3 has
// no entry of its own and takes the last.
uint16_t minimum_blanking(uint32_t column_bin, uint32_t row_bin);
RowTiming siskin_row_timing(const SiskinRegisters& regs, uint32_t usbspeed);

// The AR-type sensors integrate up to 65000 rows (not the register's 65535); the timer takes the
// rest beyond them.
inline constexpr uint32_t kArMaxRows = 65000;
// EGRET: the line length read back from 0x300C in periods of the speed's pixel clock times
// `pllratio`. A line length of 0 gives a row of 0: every exposure then goes to the timer.
RowTiming egret_row_timing(uint16_t line_length, uint32_t usbspeed, double pllratio);
// MARTIN_C's pixel period: 0.5 per clock, the clock by depth and speed (8 bits: 12 MHz at speed
// 1, else 24; deeper: 6 MHz at speed 0, else 12).
double martin_c_pixel_period_us(uint32_t cambits, uint32_t usbspeed);
// MARTIN_C: the line length of 0x300C; a long exposure also integrates 65535 periods on 0xC842.
RowTiming martin_c_row_timing(uint16_t line_length, uint32_t cambits, uint32_t usbspeed);
// LARK's sensor clock in MHz: at 8 bits 12, 24 or 48 by speed 0, 1 or above; deeper 12 or 24.
double lark_cmos_clock_mhz(uint32_t chipoutputbits, uint32_t usbspeed);
// LARK: `reg300c` / (clock * `pllratio`) a row.
RowTiming lark_row_timing(uint32_t reg300c, uint32_t chipoutputbits, uint32_t usbspeed, double pllratio);

}  // namespace zv::usb2
