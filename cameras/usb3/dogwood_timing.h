// The arithmetic of the DOGWOOD sensor (5544 x 3684 behind the FPGA, frames buffered in the DDR):
// line length by mode and link, frame timing with the shutter line shr, the amplifier window,
// the live window, and the gain and offset register values. Pure; the camera keeps the wanted
// values and sends what changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "camera/region_check.h"
#include "camera/saturate.h"
#include "camera/sensor_register_bus.h"
#include "camera/window.h"

namespace zv::dogwood {

constexpr uint16_t kSensorChip = 0x81;  // wValue of every sensor write
constexpr uint32_t kImageWidth = 5544;
constexpr uint32_t kImageHeight = 3684;
constexpr uint32_t kOutputWidth = 5640;  // the sensor sends 96 columns left of the image
constexpr uint32_t kLeadingColumns = 96;
constexpr uint32_t kLeadingRows = 18;
constexpr uint32_t kSingleOutputHeight = 3710;
constexpr uint32_t kSingleFrameLines = 3960;  // vmax_ref of a whole-sensor frame
constexpr uint32_t kWindowLines = 3692;       // rows the live window is centred in
constexpr uint32_t kWindowEnd = 3724;         // the last line winpv + wincut may reach
constexpr uint32_t kStreamFramePad = 36;      // vmax_ref = window height + this
constexpr uint32_t kLineRef = 922;
constexpr int32_t kMinShutterLine = 5;
constexpr double kFastClockUs = 0.02;  // readout clock period at 8 bits
constexpr double kSlowClockUs = 0.04;  // at 12 bits
constexpr uint32_t kGainMax = 54;
constexpr uint32_t kOffsetMax = 255;
constexpr uint32_t kAmpvStart = 7000;

constexpr SensorField kShutterLine{kSensorChip, 11, 2};  // shr
constexpr SensorField kSvr{kSensorChip, 13, 2};
constexpr SensorField kSpl{kSensorChip, 15, 2};
constexpr SensorField kWindowStart{kSensorChip, 111, 2};  // winpv
constexpr SensorField kWindowCut{kSensorChip, 113, 2};    // wincut
constexpr SensorField kOffset{kSensorChip, 69, 1};
constexpr uint16_t kControlRegister = 0;  // the exposure thread's register

// hmax_ref as ResetParameters sets it: the line of a whole-sensor frame, or of the stream by link
// and depth.
constexpr uint32_t line_reference(bool stream, bool usb3, uint32_t cambits) {
  if (!stream || usb3) return kLineRef;
  return cambits != 8 ? 4922 : 6766;
}

struct LineRequest {
  bool stream = false;  // streammode 1
  bool usb3 = true;
  uint32_t output_bits = 8;  // chipoutputbits
  uint32_t output_width = kOutputWidth;
  uint32_t traffic = 30;
  bool ddr = true;  // ddrvalue != 0
  uint32_t hmax_ref = kLineRef;
};

// hmax in readout clocks.
constexpr uint32_t line_length(const LineRequest& r) {
  if (!r.stream) return r.hmax_ref;
  const double readout = (r.output_width + 96.0) / 7.8;
  const double traffic = r.traffic * 80.0;
  if (r.usb3) {
    if (r.output_bits != 8) return saturate_to<uint32_t>(traffic + 922.0);
    return saturate_to<uint32_t>(readout + traffic + (r.ddr ? 240.0 : 0.0));
  }
  double clocks = 5722.0, extra = 960.0;
  if (r.output_bits != 8) {
    clocks = r.ddr ? 8583.0 : 22888.0;
    extra = r.ddr ? 0.0 : 960.0;
  }
  return saturate_to<uint32_t>(readout + clocks + traffic + extra);
}

// The readout clock by output depth, and its FPGA_PLL value.
constexpr double clock_period_us(uint32_t output_bits) { return output_bits == 8 ? kFastClockUs : kSlowClockUs; }
constexpr uint8_t pll_select(double clock_period) { return clock_period == kFastClockUs ? 1 : 2; }

struct AmpWindow {
  uint32_t start = kAmpvStart;
  uint32_t end = 0;
};

struct FrameTiming {
  uint32_t vmax = 0;
  int32_t shr = 0;
  uint32_t svr = 0, spl = 0;
  bool long_exposure = false;
  double actual_us = 0.0;
  uint8_t ampv_on = 0;
  std::optional<AmpWindow> ampv_window;  // empty: the window stays as it was
};

// SetChipExposeTime's second part. A frame of vmax_ref lines holds the exposure, the shutter
// opening shr lines into it; a longer exposure lengthens the frame.
constexpr FrameTiming frame_timing(double time_us, uint32_t hmax, double clock_period, uint32_t vmax_ref, double ampv) {
  FrameTiming t;
  if (time_us != time_us) time_us = 0.0;  // NaN: the shortest exposure, as the saturating cast gives
  const double line_us = hmax * clock_period;
  const double frame_us = (static_cast<double>(vmax_ref) - kMinShutterLine) * line_us;
  const double lines = time_us / line_us;
  if (frame_us >= time_us) {
    t.vmax = vmax_ref;
    t.shr = std::max(saturate_to<int32_t>(vmax_ref - static_cast<double>(saturate_to<int32_t>(lines))), kMinShutterLine);
  } else {
    t.long_exposure = true;
    t.shr = kMinShutterLine;
    t.vmax = saturate_to<uint32_t>(lines + kMinShutterLine);
  }
  t.actual_us = (static_cast<double>(t.vmax) - t.shr) * line_us;
  if (time_us >= 1000000.0 && t.vmax > 8000) {
    t.ampv_window = AmpWindow{kAmpvStart, t.vmax - 200};
    t.ampv_on = ampv == 0.0 || ampv == 1.0 ? 1 : 0;
  }
  return t;
}

// FPGA_FRAMES: three frames when the frame outlasts register 41, else four.
constexpr uint16_t fpga_frames(uint32_t vmax, uint32_t fpgareg41) { return vmax > fpgareg41 ? 3 : 4; }

constexpr uint32_t ddr_frame_units(uint32_t image_width, uint32_t image_height) {
  return static_cast<uint32_t>(uint64_t{image_width} * image_height * 4 / 2048);
}

struct WindowRequest {
  uint32_t x = 0, y = 0, width = 0, height = 0;  // output pixels of the current bin
  uint32_t xbin = 1, ybin = 1;
  bool live = false;
  uint32_t bits = 16;  // cambits
};

struct WindowPlan {
  uint16_t winpv = 0, wincut = 0;
  Window window;  // output, region, image and areas
  uint32_t vmax_ref = 0;
};

// SetChipResolution's geometry. Empty when the bin-scaled request leaves the image (the window
// cut would otherwise wrap and the frame outgrow the buffers).
constexpr std::optional<WindowPlan> plan_window(const WindowRequest& r, uint32_t image_width = kImageWidth,
                                                uint32_t image_height = kImageHeight) {
  if (r.xbin == 0 || r.ybin == 0) return std::nullopt;
  if (!fits_sensor({r.x, r.y, r.width, r.height, r.xbin, r.ybin}, image_width, image_height)) return std::nullopt;
  WindowPlan plan;
  Window& w = plan.window;
  w.key = {.request = {r.x, r.y, r.width, r.height}, .xbin = r.xbin, .ybin = r.ybin, .bits = r.bits, .stream = r.live};
  w.region = {r.xbin * r.x + kLeadingColumns, 0, r.xbin * r.width, r.ybin * r.height};
  w.image_width = r.width;
  w.image_height = r.height;
  w.output.width = kOutputWidth;
  w.effective = w.key.request;
  w.overscan = Rect{};
  if (r.live) {
    const uint32_t h = w.region.height;
    plan.winpv = static_cast<uint16_t>(r.ybin * r.y);
    plan.wincut = static_cast<uint16_t>((kWindowLines - std::min(h, kWindowLines)) / 2);
    if (plan.winpv + plan.wincut > kWindowEnd) plan.winpv = static_cast<uint16_t>(kWindowEnd - plan.wincut);
    w.output.height = h + kLeadingRows;
    w.region.y = kLeadingRows;
    plan.vmax_ref = h + kStreamFramePad;
  } else {
    w.output.height = kSingleOutputHeight;
    w.region.y = r.ybin * r.y + kLeadingRows;
    plan.vmax_ref = kSingleFrameLines;
  }
  // With the bins counted the region always lies inside the output, so nothing is clipped.
  return plan;
}

// The sensor's gain code for an application gain, clamped to 0..54 first.
uint16_t gain_code(double gain);

// Sensor 9 = the code's low byte, 10 = its bits 8..10, 17 = 0.
SensorWrites gain_writes(double gain);

// The offset as the camera keeps it (0..255) and its one register.
constexpr int32_t clamp_offset(double offset) {
  return saturate_to<int32_t>(std::clamp(offset != offset ? 0.0 : offset, 0.0, static_cast<double>(kOffsetMax)));
}
constexpr SensorWrites offset_writes(int32_t offset) { return split(kOffset, static_cast<uint32_t>(offset)); }

// Sensor registers 4 to 7 for the output depth (FPGA_BITS16 is the camera's).
constexpr SensorWrites bit_mode_writes(uint32_t output_bits) {
  const bool deep = output_bits != 8;
  return {{kSensorChip, 4, 0}, {kSensorChip, 5, static_cast<uint8_t>(deep ? 3 : 1)},
          {kSensorChip, 6, static_cast<uint8_t>(deep ? 48 : 32)}, {kSensorChip, 7, 80}};
}

}  // namespace zv::dogwood
