// The arithmetic of the YARROW sensor (4656 x 3522 behind the FPGA, 16-bit registers): the line
// length by link, depth, mode and DDR, the frame timing with the shutter line, the amplifier
// window, the readout window and the gain registers. Pure; KITEYARROWBASE keeps the wanted values
// and sends what changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "camera/region_check.h"
#include "camera/saturate.h"
#include "camera/sensor_register_bus.h"
#include "camera/window.h"

namespace zv::yarrow {

constexpr uint16_t kSensorSelect = 0;  // wValue of the sensor writes, unless a step says 1
constexpr uint32_t kImageWidth = 4656;
constexpr uint32_t kImageHeight = 3522;
constexpr uint32_t kOutputWidth = 4720;  // every frame leaves the sensor this wide
constexpr uint32_t kLeadingRows = 13;
constexpr uint32_t kLeadingColumnsSingle = 60;
constexpr uint32_t kLeadingColumnsStream = 56;
constexpr uint32_t kReadoutExtraLines = 34;
constexpr uint32_t kMinReadoutLines = 50;
constexpr uint32_t kFramePadLines = 36;  // vmax_ref beyond the lines read
constexpr double kFastClockUs = 0.02;   // readout clock period at 8 bits
constexpr double kSlowClockUs = 0.04;   // at 16 (12 on the sensor)
constexpr double kShortestExposureUs = 80.0;
constexpr int32_t kLongShutterLine = 4;
constexpr uint32_t kAmpvFromLines = 10000;  // frames longer than this get the amplifier window
constexpr uint32_t kAmpvStart = 8000;
constexpr uint32_t kAmpvEndBeforeFrameEnd = 2000;
constexpr double kGainMax = 580.0;

// Sensor registers.
constexpr uint16_t kRegShutter = 87;
constexpr uint16_t kRegGainLow = 82, kRegGainHigh = 84;
constexpr uint16_t kRegOffsetA = 460, kRegOffsetB = 716;
constexpr uint16_t kRegMode1 = 1, kRegMode2 = 2;
constexpr uint16_t kRegExposureHold = 45;

// FPGA_PLL for a readout clock.
constexpr uint8_t pll_select(double clock_period) { return clock_period == kFastClockUs ? 0 : 1; }
constexpr double clock_period_us(uint32_t cambits) { return cambits == 8 ? kFastClockUs : kSlowClockUs; }

struct LineRequest {
  bool usb3 = true;
  uint32_t cambits = 8;  // anything but 8 takes the 16-bit rows
  bool stream = false;
  uint32_t traffic = 0;
  bool ddr = true;  // ddrvalue != 0
};

// hmax_ref in readout clocks.
constexpr uint32_t line_reference(const LineRequest& r) {
  const uint64_t t = r.traffic;
  uint64_t clocks = 1302;
  if (r.usb3) {
    if (r.cambits == 8)
      clocks = t * 128 + (r.ddr ? 780 : 621);
    else if (r.stream)
      clocks = t * 128 + 1302;
  } else if (r.stream) {
    clocks = r.cambits == 8 ? t * 256 + 6702 : t * 256 + 8502;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(clocks, UINT32_MAX));
}

struct AmpWindow {
  uint32_t start = kAmpvStart;
  uint32_t end = 0;
};

struct FrameTiming {
  uint32_t vmax = 0;
  int32_t eleshutter = 0;
  uint8_t ampv_on = 0;
  std::optional<AmpWindow> ampv_window;  // empty: the window stays as it was
};

// SetChipExposeTime's frame: vmax_ref lines, the shutter opening `lines` before its end; a longer
// exposure lengthens the frame with the shutter at line 4. One line or less takes the shortest
// exposure the sensor makes, the shutter two lines before the end.
constexpr FrameTiming frame_timing(double time_us, uint32_t hmax_ref, double clock_period, uint32_t vmax_ref,
                                   double ampv) {
  FrameTiming t;
  const double lines = hmax_ref == 0 || !(clock_period > 0) ? 0.0 : time_us / hmax_ref / clock_period;
  const int64_t shortest = int64_t{vmax_ref} - 2;
  int64_t shutter = saturate_to<int32_t>(static_cast<double>(vmax_ref) - lines);
  t.vmax = vmax_ref;
  if (shutter > shortest) {
    shutter = shortest;
  } else if (shutter < kLongShutterLine) {
    shutter = kLongShutterLine;
    t.vmax = std::max(saturate_to<uint32_t>(lines), vmax_ref);
  }
  t.eleshutter = static_cast<int32_t>(shutter);
  if (t.vmax > kAmpvFromLines) {
    t.ampv_window = AmpWindow{kAmpvStart, t.vmax - kAmpvEndBeforeFrameEnd};
    t.ampv_on = ampv == 0.0 || ampv == 1.0 ? 1 : 0;
  }
  return t;
}

struct GainRegisters {
  uint16_t reg82 = 256, reg84 = 256;
};

// Tenths of the gain up to 30 go to register 82, the rest to 84. The gain is held to its range:
// past it the register values would wrap.
constexpr GainRegisters gain_registers(double gain) {
  const double g = (gain != gain ? 0.0 : std::clamp(gain, 0.0, kGainMax)) / 10.0;
  if (g < 31) return {saturate_to<uint16_t>(g * 10.67 + 256), 256};
  return {576, saturate_to<uint16_t>((g - 30) * 10.67 + 256)};
}

struct WindowRequest {
  uint32_t x = 0, y = 0, width = 0, height = 0;  // output pixels of the current bins
  uint32_t xbin = 1, ybin = 1;
  bool stream = false;
  uint32_t bits = 8;  // cambits
};

struct WindowPlan {
  Window window;
  uint32_t vlines = 0;
  uint32_t vmax_ref = 0;
  uint32_t first_line = 0;  // the sensor line the readout starts at
};

// SetChipResolution's geometry: the sensor reads vlines lines 4720 wide from the window's first
// line, and the host cuts the region out. Empty when the bin-scaled request leaves the sensor.
constexpr std::optional<WindowPlan> plan_window(const WindowRequest& r) {
  if (r.xbin == 0 || r.ybin == 0) return std::nullopt;
  if (!fits_sensor({r.x, r.y, r.width, r.height, r.xbin, r.ybin}, kImageWidth, kImageHeight)) return std::nullopt;
  WindowPlan plan;
  const uint32_t rows = r.height * r.ybin;
  plan.vlines = std::max(rows + kReadoutExtraLines, kMinReadoutLines);
  plan.vmax_ref = r.stream ? rows + kFramePadLines : plan.vlines + kFramePadLines;
  plan.first_line = r.y * r.ybin + kReadoutExtraLines;
  Window& w = plan.window;
  w.key = {.request = {r.x, r.y, r.width, r.height}, .xbin = r.xbin, .ybin = r.ybin, .bits = r.bits, .stream = r.stream};
  w.output = {0, 0, kOutputWidth, plan.vlines};
  const uint32_t columns = r.stream ? kLeadingColumnsStream : kLeadingColumnsSingle;
  w.region = clamp_to_output({r.x * r.xbin + columns, kLeadingRows, r.width * r.xbin, rows}, kOutputWidth, plan.vlines);
  w.image_width = r.width;
  w.image_height = r.height;
  w.effective = w.key.request;
  w.overscan = Rect{};
  return plan;
}

// The readout window's sensor writes, all on select 0.
constexpr SensorWordWrite kWindowModeA{459, 0x414A}, kWindowModeB{715, 0x414A};
constexpr SensorWordWrite kWindowTiming{265, 0x0B2B};  // sent twice
constexpr uint16_t kRegLinesA = 280, kRegLinesB = 536;
constexpr uint16_t kRegStartA = 476, kRegStartB = 732;
constexpr uint16_t kRegEndA = 477, kRegEndB = 733;

}  // namespace zv::yarrow
