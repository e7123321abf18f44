// The arithmetic of the stream-sensor cameras: the sensor behind the FPGA streams every frame, and
// the library programs its line length (hmax, in readout clocks), frame length (vmax, in lines)
// and shutter line (shs), so that the exposure lasts (vmax - shs) x hmax x clock period, and its
// readout window. The five sensors differ only in constants, held in one profile each; the
// functions here turn exposures, windows, gains and offsets into register values and touch no
// device. What goes on the wire, and when, is the camera's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "camera/model_profile.h"
#include "camera/region_check.h"
#include "camera/saturate.h"
#include "camera/sensor_register_bus.h"
#include "camera/window.h"
#include "zorvex.h"

namespace zv::stream_sensor {

constexpr uint32_t kMaxFrameLines = 0xFFFFF;  // vmax is a 20-bit register
constexpr uint32_t kMaxLineClocks = 0xFFFF;   // hmax is a 16-bit register
constexpr uint32_t kBlockFrameLines = 0x1000;  // frames above this are announced to the FPGA (CAROB)
constexpr double kFiveSecondsUs = 5000000.0;
constexpr uint32_t kMaxFrameCount = 0xFFFF;

// A value by link speed and bit depth; any depth but 8 counts as 16.
struct LinkBitsTable {
  uint32_t usb3_8 = 0, usb3_16 = 0, usb2_8 = 0, usb2_16 = 0;
  constexpr uint32_t at(bool usb3, uint32_t bits) const {
    if (usb3) return bits == 8 ? usb3_8 : usb3_16;
    return bits == 8 ? usb2_8 : usb2_16;
  }
};

// The USB2 line length: (traffic x per_traffic + base) x scale + hmax_ref. On USB3 every sensor
// takes traffic x 80 + hmax_ref.
struct Usb2LineFormula {
  uint32_t per_traffic = 0;
  uint32_t base = 0;
  uint32_t scale = 1;
};
constexpr uint32_t kUsb3ClocksPerTraffic = 80;

// What an exposure does once even a frame of kMaxFrameLines lines is too short.
enum class VeryLong : uint8_t {
  None,              // nothing is capped (the FPGA's frame length is 32 bits)
  StretchLine,       // lengthen the line up to kMaxLineClocks
  FiveSecondFrames,  // count frames of five seconds in a sensor register
  SlowClock,         // lengthen the line, then switch to a clock twenty times slower
};

// A shs_max that is the frame's reference length vmax_ref.
constexpr int32_t kShsMaxAtVmaxRef = -1;

// The readout clock and its FPGA_PLL code, by mode and depth (the DDR-buffering sensors).
struct ClockChoice {
  double period_us = 0.0;
  uint8_t code = 0;
};
struct ModeClock {
  ClockChoice single_8{}, single_16{}, stream{};
  constexpr ClockChoice at(bool live, uint32_t bits) const {
    if (live) return stream;
    return bits == 8 ? single_8 : single_16;
  }
};

// Clocks added to the line of every exposure from `from_us` on.
struct LongLine {
  double from_us = 0.0;
  uint32_t clocks = 0;
};

// What the exposure of a DDR-buffering sensor sends to the FPGA besides the sensor's registers.
enum class AmpvWindow : uint8_t {
  AboveReference,  // the frame is longer than vmax_ref + 10 lines
  FromOneSecond,   // the exposure lasts a second or more
};
enum class AmpvSwitch : uint8_t {
  ByControl,         // on when camampv is 0 or 1, while the window is open
  OnInSingleFrames,  // by the control in stream mode, always on in single-frame mode
  Off,               // the window is written, the amplifier stays on
};
enum class StreamTimingRegister41 : uint8_t {
  AllFour,           // registers 41..44
  LowTwoSkipFrame,   // 43 and 44 only, and the next frame dropped
};
enum class TimingSelect : uint8_t {
  Profile,  // as the registers name it
  Ampv,     // the AMPV byte as wValue
};
// FPGA_DDR as the exposure writes it.
enum class DdrSwitch : uint8_t {
  ByControl,         // the DDR control's value
  OnInSingleFrames,  // by the control in stream mode, always on in single-frame mode
};
struct DdrCoolExposure {
  ModeClock clock{};
  DdrSwitch ddr_switch = DdrSwitch::ByControl;
  AmpvWindow ampv_window = AmpvWindow::AboveReference;
  AmpvSwitch ampv_switch = AmpvSwitch::ByControl;
  StreamTimingRegister41 register41 = StreamTimingRegister41::LowTwoSkipFrame;
  TimingSelect timing_select = TimingSelect::Profile;
  uint16_t block_value = 0, block_index = 0;  // wValue and wIndex of 0xF0 and 0xF1
};

enum class ByteOrder : uint8_t { LowFirst, HighFirst };

// Where the lowest stretched line length comes from.
enum class LineFloor : uint8_t { Table, LineReference };

// When the long-exposure block (request 0xF0) is due, and the AMPV request that follows it.
enum class BlockPolicy : uint8_t {
  FrameAbove4096,      // after every timing; 0xF1 ends each sequence
  VeryLong,            // with the very long exposures only, then 0xF1
  EveryLongUnclamped,  // with every lengthened frame, from vmax before its clamp; no 0xF1 after
  Staged,              // very long only, staged with the other dirty fields
};

enum class GainMap : uint8_t {
  Raw,                // the gain as is, over two registers
  LowPowerTables,     // LP mode: min(10g, 480) at switch 0; else max(0, 10(g - 3)) at switch 30
  TenThirds,          // round(10g / 3)
  TenfoldWithSwitch,  // 10g, with the high-range switch 0x10 above 72
  ThirdsWithSwitch,   // g / 3 up to 32, else g / 3 - 18 at the high range; the switch carries the depth
};

enum class OffsetMap : uint8_t {
  Raw,
  TwelveBitsAtSixteen,  // scaled from 0..1023 to 0..4095 at 16 bits
};

enum class HwModeRule : uint8_t { Zero, Unchanged, OneForSingle };

enum class OutputWidth : uint8_t {
  Padded,             // window width plus the layout's padding
  EightMoreOnEights,  // +8 when the width is a multiple of 8, else +4
};

// Single-frame mode: the whole sensor is read and the region is cut out on the host.
struct SingleFrameLayout {
  uint32_t window_width = 0, window_height = 0;
  uint32_t output_width = 0, output_height = 0;
  uint32_t roi_dx = 0, roi_dy = 0;  // added to the bin-scaled request start
};

// Live mode: only the window is read; the region starts at a fixed place in the output.
struct LiveLayout {
  uint32_t window_pad_x = 0, window_pad_y = 0;
  uint32_t output_pad_x = 0, output_pad_y = 0;
  uint32_t roi_x = 0, roi_y = 0;
};

enum class WindowQuantity : uint8_t { X, Y, Width, Height };
struct WindowRegister {
  WindowQuantity quantity{};
  SensorField field{};
};

// A register the sensor does not have: writing it sends nothing.
constexpr SensorField kNoRegister{.bytes = 0};

struct SensorRegisters {
  SensorWrites before_ampv;  // ahead of the first AMPV request of an exposure
  SensorWrites timing_preamble;
  SensorField vmax = kNoRegister, hmax = kNoRegister, shs = kNoRegister;
  SensorField frame_count = kNoRegister;  // five-second frames
  SensorField offset = kNoRegister;
  SensorField gain_switch = kNoRegister;
  SensorField gain = kNoRegister;
  SensorWrites window_preamble;
  std::array<WindowRegister, 4> window{};  // in the order they are sent
  SensorWrites clock_select;               // after a change of the readout clock
  SensorWrites bit_mode_8, bit_mode_16;
};

// What a camera starts with, before the first window is programmed.
// The speed of a sensor that has none: -1, stored unsigned.
constexpr uint32_t kNoSpeed = 0xFFFFFFFF;

struct StreamSensorDefaults {
  uint32_t image_width = 0, image_height = 0;  // ccdimagew x ccdimageh
  double time_us = 20000.0;
  double gain = 30.0;
  double ampv = 0.0;
  uint32_t traffic = 0;
  // usbspeed as the camera reports it; the speed control is not offered, so nothing sends it.
  uint32_t speed = 0;
  uint32_t bits = 16;
  uint32_t hmax_ref_usb3 = 0, hmax_ref_usb2 = 0;
  uint32_t vmax_ref = 0;
  // The chip size the camera reports, where it is not the pixels' (0: image x pixel size).
  double chip_width_mm = 0.0, chip_height_mm = 0.0;
};

struct StreamSensorProfile {
  const char* name = "";

  // Exposure.
  double clock_period_us = 0.0;
  double slow_clock_period_us = 0.0;  // VeryLong::SlowClock only
  Usb2LineFormula usb2_line{};
  double shs_offset_lines = 0.0;  // a sensor that opens its shutter earlier
  int32_t shs_min = 0;            // a standard frame keeps shs_min <= shs <= shs_max
  int32_t shs_max = 0;  // kShsMaxAtVmaxRef: vmax_ref
  int32_t long_shs = 0;  // the shutter line of a lengthened frame
  double min_time_us = 0.0;
  VeryLong very_long = VeryLong::StretchLine;
  LineFloor line_floor = LineFloor::Table;
  LinkBitsTable hmax_min{};
  BlockPolicy block = BlockPolicy::FrameAbove4096;
  LongLine long_line{};
  DdrCoolExposure ddr{};  // the DDR-buffering sensors only

  // Window.
  LinkBitsTable hmax_ref{};
  uint32_t vmax_ref_pad = 0;  // vmax_ref = output height + this
  uint32_t limit_width = 0, limit_height = 0;  // the bin-scaled request must fit; 0: the image
  uint32_t window_limit_width = 0, window_limit_height = 0;  // the programmed window too; 0: no test
  // The refusal's log line names the bins in the test (else only the sums), and the second test's
  // line, as the camera's firmware notes word them.
  bool refusal_names_bins = true;
  const char* window_refusal_log = "";
  uint32_t rounding = 1;  // window starts and sizes rounded up to this power of two
  bool early_return = true;  // an unchanged request programs nothing
  HwModeRule hwmode = HwModeRule::Unchanged;
  SingleFrameLayout single{};
  LiveLayout live{};
  OutputWidth output_width = OutputWidth::Padded;

  // Bits, gain and offset.
  uint32_t bits16_output = 12;  // chipoutputbits at 16 bits
  bool levels_with_exposure = false;  // gain and offset are sent by the exposure's sequence only
  bool resend_after_bits = false;     // a depth change sends every setting again
  const char* deep_mode_log = "16bits mode";
  GainMap gain_map = GainMap::Raw;
  OffsetMap offset_map = OffsetMap::Raw;
  ByteOrder offset_order = ByteOrder::LowFirst;
  SensorRegisters registers{};
  std::span<const ControlRange> ranges{};
  StreamSensorDefaults defaults{};
};

extern const StreamSensorProfile kCarob;
extern const StreamSensorProfile kCatalpa;
extern const StreamSensorProfile kEbony;
extern const StreamSensorProfile kFicus;
extern const StreamSensorProfile kKauri;
extern const StreamSensorProfile kCatalpaCool;
extern const StreamSensorProfile kFicusCool;
extern const StreamSensorProfile kKauriCool;

// --- exposure ---

struct ExposureRequest {
  double time_us = 0.0;
  uint32_t traffic = 0;
  bool usb3 = true;
  uint32_t bits = 16;  // cambits
  uint32_t hmax_ref = 0;
  uint32_t vmax_ref = 0;
  double ampv = 0.0;  // camampv
  bool live = false;  // streammode 1: picks the clock of a sensor with a clock by mode
};

struct ExposureTiming {
  double time_us = 0.0;  // as the camera keeps it (a sensor minimum applied)
  double clock_period_us = 0.0;
  uint8_t clock_code = 0;  // FPGA_PLL of a sensor with a clock by mode
  bool slow_clock = false;
  uint32_t hmax = 0;
  uint32_t vmax = 0;
  int32_t shs = 0;
  uint32_t frame_count = 0;  // five-second frames after the first
  bool very_long = false;    // even a frame of kMaxFrameLines was too short
  bool shortened = false;    // the registers cannot hold the exposure asked for
  std::optional<uint32_t> block_vmax;  // the frame length the long-exposure block announces
  uint8_t ampv_before = 0;             // 0xF1 ahead of the timing
  std::optional<uint8_t> ampv_after;   // 0xF1 after the timing (after the block when there is one)
};

constexpr uint32_t line_length(const StreamSensorProfile& p, uint32_t traffic, bool usb3, uint32_t hmax_ref) {
  const uint64_t clocks = usb3 ? uint64_t{traffic} * kUsb3ClocksPerTraffic
                               : (uint64_t{traffic} * p.usb2_line.per_traffic + p.usb2_line.base) * p.usb2_line.scale;
  return static_cast<uint32_t>(std::min<uint64_t>(clocks + hmax_ref, UINT32_MAX));
}

namespace detail {

constexpr bool ampv_on_or_off(double ampv) { return ampv == 0.0 || ampv == 1.0; }

// The frame is at its longest: lengthen the line (and on a sensor that has one, slow the clock).
constexpr void stretch_line(const StreamSensorProfile& p, const ExposureRequest& r, ExposureTiming& t) {
  const uint32_t floor = p.line_floor == LineFloor::LineReference ? (r.hmax_ref & 0xFFFF) : p.hmax_min.at(r.usb3, r.bits);
  auto fit = [&](double period, int32_t open_shs) {
    t.clock_period_us = period;
    t.vmax = kMaxFrameLines;
    t.shs = open_shs;
    t.hmax = saturate_to<uint32_t>(t.time_us / static_cast<double>(kMaxFrameLines - open_shs) / period);
    if (t.hmax < floor) {
      t.hmax = floor;
      t.shs = std::max(saturate_to<int32_t>(kMaxFrameLines - t.time_us / period / t.hmax), open_shs);
    }
  };
  fit(p.clock_period_us, p.long_shs);
  if (t.hmax > kMaxLineClocks && p.very_long == VeryLong::SlowClock) {
    t.slow_clock = true;
    fit(p.slow_clock_period_us, 0);
  }
  if (t.hmax > kMaxLineClocks) {
    t.hmax = kMaxLineClocks;
    t.shortened = true;
  }
}

constexpr void five_second_frames(const StreamSensorProfile& p, const ExposureRequest& r, double lines, ExposureTiming& t) {
  t.shs = 0;
  t.vmax = saturate_to<uint32_t>(kFiveSecondsUs / p.clock_period_us / t.hmax);
  if (t.vmax < r.vmax_ref) {
    t.vmax = r.vmax_ref;
    t.shs = std::max(saturate_to<int32_t>(r.vmax_ref - lines), 0);
  }
  t.vmax = std::min(t.vmax, kMaxFrameLines);
  const uint32_t frames = saturate_to<uint32_t>(t.time_us / kFiveSecondsUs - 1.0);
  t.frame_count = std::min(frames, kMaxFrameCount);
  t.shortened = frames > kMaxFrameCount;
}

}  // namespace detail

// SetChipExposeTime's arithmetic: hmax, vmax and shs, the long-exposure strategy, and which
// long-exposure block and AMPV requests the timing needs.
constexpr ExposureTiming expose(const StreamSensorProfile& p, const ExposureRequest& r) {
  ExposureTiming t;
  t.time_us = r.time_us < p.min_time_us ? p.min_time_us : r.time_us;
  t.clock_period_us = p.clock_period_us;
  if (p.ddr.clock.stream.period_us != 0.0) {
    const ClockChoice clock = p.ddr.clock.at(r.live, r.bits);
    t.clock_period_us = clock.period_us;
    t.clock_code = clock.code;
  }
  t.ampv_before = r.ampv == 1.0 ? 1 : 0;
  t.hmax = line_length(p, r.traffic, r.usb3, r.hmax_ref);
  if (p.long_line.clocks != 0 && t.time_us >= p.long_line.from_us) t.hmax += p.long_line.clocks;
  t.vmax = r.vmax_ref;
  const double lines = t.time_us / t.clock_period_us / t.hmax;
  t.shs = saturate_to<int32_t>(r.vmax_ref - lines - p.shs_offset_lines);
  const int32_t shs_max = p.shs_max == kShsMaxAtVmaxRef ? saturate_to<int32_t>(r.vmax_ref) : p.shs_max;

  if (t.shs < p.shs_min || t.shs > shs_max) {
    // A longer frame, the shutter opening at its start.
    t.shs = p.long_shs;
    t.vmax = saturate_to<uint32_t>(lines + p.long_shs);
    if (t.vmax < r.vmax_ref) {
      t.vmax = r.vmax_ref;
      t.shs = std::max(saturate_to<int32_t>(r.vmax_ref - lines), p.long_shs);
    }
    if (p.block == BlockPolicy::EveryLongUnclamped) t.block_vmax = t.vmax;
    if (t.vmax > kMaxFrameLines && p.very_long != VeryLong::None) {
      t.very_long = true;
      if (p.very_long == VeryLong::FiveSecondFrames) {
        detail::five_second_frames(p, r, lines, t);
      } else {
        detail::stretch_line(p, r, t);
      }
    }
  }

  switch (p.block) {
    case BlockPolicy::FrameAbove4096:
      if (t.vmax > kBlockFrameLines) t.block_vmax = t.vmax;
      t.ampv_after = static_cast<uint8_t>(t.block_vmax.has_value() && detail::ampv_on_or_off(r.ampv) ? 1 : 0);
      break;
    case BlockPolicy::VeryLong:
      if (t.very_long) {
        t.block_vmax = t.vmax;
        t.ampv_after = static_cast<uint8_t>(detail::ampv_on_or_off(r.ampv) ? 1 : 0);
      }
      break;
    case BlockPolicy::Staged:
      if (t.very_long) t.block_vmax = kMaxFrameLines;
      break;
    case BlockPolicy::EveryLongUnclamped:
      break;
  }
  return t;
}

// The AMPV byte of a staged update: off during the exposure when asked, and during the longest
// frames unless asked to stay on.
constexpr uint8_t staged_ampv(uint32_t vmax, double ampv) {
  return (vmax == kMaxFrameLines && detail::ampv_on_or_off(ampv)) || ampv == 1.0 ? 1 : 0;
}

// --- window ---

struct WindowRequest {
  uint32_t x = 0, y = 0, width = 0, height = 0;  // output pixels of the current bin
  uint32_t xbin = 1, ybin = 1;
  uint32_t bits = 16;  // cambits
  bool live = false;   // streammode 1
  bool usb3 = true;
  constexpr bool operator==(const WindowRequest&) const = default;
};

struct SensorWindow {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  constexpr bool operator==(const SensorWindow&) const = default;
};

struct WindowPlan {
  SensorWindow sensor;  // as programmed to the sensor
  Window window;        // the camera's window: output, region, image, areas
  uint32_t hmax_ref = 0, vmax_ref = 0;
  std::optional<uint32_t> hwmode;  // empty: left as it is
};

constexpr uint32_t round_up(uint32_t value, uint32_t multiple) { return (value + multiple - 1) & ~(multiple - 1); }

// SetChipResolution's arithmetic. Empty when the request (or, on a sensor with a second test, the
// window it gives) does not fit; the camera then changes nothing.
// Whether the request itself fits (the first of the two tests).
constexpr bool request_fits(const StreamSensorProfile& p, const WindowRequest& r, uint32_t image_width,
                            uint32_t image_height) {
  const uint32_t limit_width = p.limit_width != 0 ? p.limit_width : image_width;
  const uint32_t limit_height = p.limit_height != 0 ? p.limit_height : image_height;
  return r.xbin != 0 && r.ybin != 0 &&
         fits_sensor({r.x, r.y, r.width, r.height, r.xbin, r.ybin}, limit_width, limit_height);
}

constexpr std::optional<WindowPlan> plan_window(const StreamSensorProfile& p, const WindowRequest& r, uint32_t image_width,
                                                uint32_t image_height) {
  if (!request_fits(p, r, image_width, image_height)) return std::nullopt;

  const uint32_t x = round_up(r.xbin * r.x, p.rounding);
  const uint32_t y = round_up(r.ybin * r.y, p.rounding);
  const uint32_t w = round_up(r.xbin * r.width, p.rounding);
  const uint32_t h = round_up(r.ybin * r.height, p.rounding);

  WindowPlan plan;
  Window& win = plan.window;
  win.key = {.request = {r.x, r.y, r.width, r.height}, .xbin = r.xbin, .ybin = r.ybin, .bits = r.bits, .stream = r.live};
  win.image_width = w / r.xbin;
  win.image_height = h / r.ybin;
  win.region.width = r.xbin * r.width;
  win.region.height = r.ybin * r.height;
  win.effective = win.key.request;
  win.overscan = Rect{};
  if (r.live) {
    plan.sensor = {x, y, w + p.live.window_pad_x, h + p.live.window_pad_y};
    win.output.width = p.output_width == OutputWidth::EightMoreOnEights ? w + (w % 8 == 0 ? 8 : 4) : w + p.live.output_pad_x;
    win.output.height = h + p.live.output_pad_y;
    win.region.x = p.live.roi_x;
    win.region.y = p.live.roi_y;
  } else {
    plan.sensor = {0, 0, p.single.window_width, p.single.window_height};
    win.output.width = p.single.output_width;
    win.output.height = p.single.output_height;
    win.region.x = r.xbin * r.x + p.single.roi_dx;
    win.region.y = r.ybin * r.y + p.single.roi_dy;
  }
  if (p.window_limit_width != 0 && (plan.sensor.x + plan.sensor.width > p.window_limit_width ||
                                    plan.sensor.y + plan.sensor.height > p.window_limit_height))
    return std::nullopt;

  plan.hmax_ref = p.hmax_ref.at(r.usb3, r.bits);
  plan.vmax_ref = win.output.height + p.vmax_ref_pad;
  switch (p.hwmode) {
    case HwModeRule::Zero: plan.hwmode = 0; break;
    case HwModeRule::OneForSingle: plan.hwmode = r.live ? 0 : 1; break;
    case HwModeRule::Unchanged: break;
  }
  win.region = clamp_to_output(win.region, win.output.width, win.output.height);
  return plan;
}

// --- bits, gain, offset ---

struct BitDepth {
  uint32_t cambits = 8;
  uint32_t chip_output_bits = 8;
  double output_data_bits = 8.0;
};

// Only 16 selects the deep mode; any other request is 8 bits.
constexpr BitDepth bit_depth(const StreamSensorProfile& p, uint32_t requested) {
  if (requested != 16) return {};
  return {16, p.bits16_output, static_cast<double>(p.bits16_output)};
}

constexpr SensorWrites bit_mode_writes(const StreamSensorProfile& p, uint32_t chip_output_bits) {
  return chip_output_bits == 8 ? p.registers.bit_mode_8 : p.registers.bit_mode_16;
}

// The application's value, inside the range the camera advertises for the control.
constexpr double clamp_to_range(const StreamSensorProfile& p, CONTROL_ID id, double value) {
  for (const ControlRange& c : p.ranges)
    if (c.id == id && !(value != value)) return std::clamp(value, c.min, c.max);
  return value;
}

// The gain registers in the order sent (the range switch first). `bits`: the depth in use.
constexpr SensorWrites gain_writes(const StreamSensorProfile& p, double gain, bool lp_mode, uint32_t bits) {
  const double g = clamp_to_range(p, CONTROL_GAIN, gain);
  const int32_t whole = saturate_to<int32_t>(g);
  const SensorRegisters& regs = p.registers;
  SensorWrites writes;
  uint32_t code = 0;
  switch (p.gain_map) {
    case GainMap::Raw:
      code = static_cast<uint32_t>(whole);
      break;
    case GainMap::LowPowerTables:
      writes.add(regs.gain_switch, lp_mode ? 0 : 30);
      code = static_cast<uint32_t>(lp_mode ? std::min(10 * whole, 480) : std::max(0, 10 * (whole - 3)));
      break;
    case GainMap::TenThirds:
      code = static_cast<uint32_t>((20 * whole + 3) / 6);
      break;
    case GainMap::TenfoldWithSwitch:
      code = static_cast<uint32_t>(10 * whole);
      writes.add(regs.gain_switch, code > 72 ? 0x10 : 0);
      break;
    case GainMap::ThirdsWithSwitch: {
      const int32_t thirds = saturate_to<int32_t>(g / 3.0);
      const bool high = thirds > 32;
      writes.add(regs.gain_switch, (high ? 0x10 : 0) | (bits != 8 ? 1 : 0));
      code = static_cast<uint32_t>(high ? (thirds - 18) & 0xFF : thirds);
      break;
    }
  }
  writes.add(regs.gain, code);
  return writes;
}

// `bits`: cambits.
constexpr SensorWrites offset_writes(const StreamSensorProfile& p, double offset, uint32_t bits) {
  double o = clamp_to_range(p, CONTROL_OFFSET, offset);
  if (p.offset_map == OffsetMap::TwelveBitsAtSixteen && bits != 8) o = o / 1023.0 * 4095.0;
  const SensorWrites low_first = split(p.registers.offset, saturate_to<uint32_t>(o));
  if (p.offset_order == ByteOrder::LowFirst) return low_first;
  SensorWrites high_first;
  for (size_t i = low_first.size(); i-- > 0;) high_first.add(low_first[i]);
  return high_first;
}

// The timing registers of an immediate write, in the order sent.
constexpr SensorWrites timing_writes(const StreamSensorProfile& p, const ExposureTiming& t) {
  const SensorRegisters& regs = p.registers;
  SensorWrites writes = regs.timing_preamble;
  writes.add(regs.vmax, t.vmax);
  writes.add(regs.hmax, t.hmax);
  writes.add(regs.shs, static_cast<uint32_t>(t.shs));
  writes.add(regs.frame_count, t.frame_count);
  return writes;
}

constexpr SensorWrites window_writes(const StreamSensorProfile& p, const SensorWindow& w) {
  SensorWrites writes = p.registers.window_preamble;
  for (const WindowRegister& reg : p.registers.window) {
    uint32_t value = 0;
    switch (reg.quantity) {
      case WindowQuantity::X: value = w.x; break;
      case WindowQuantity::Y: value = w.y; break;
      case WindowQuantity::Width: value = w.width; break;
      case WindowQuantity::Height: value = w.height; break;
    }
    writes.add(reg.field, value);
  }
  return writes;
}

}  // namespace zv::stream_sensor
