// The five stream sensors as constants.
#include "cameras/usb3/stream_sensor_timing.h"

namespace zv::stream_sensor {

namespace {

// Builds, at compile time, the eight profiles that the header's arithmetic reads: one per stream
// sensor, and a second for each of the three that also come in a DDR-buffering form. Small
// constexpr functions fill the register maps, and a DDR form starts from the plain sensor's map
// and overrides what differs. RangeTable expands a few limits into control rows; a profile keeps
// only a view of its table, so the tables must live as long as the profiles do. Nothing here
// changes afterwards: expose, plan_window and the write builders take a profile and derive their
// values from it.
enum class CoolerRows : uint8_t { TargetOnly, Full };

// Each table names only what differs from these defaults. The gain, offset and traffic maxima
// default to 0, which would clamp the control to 0, so every table sets all three.
struct RangeLimits {
  double gain_max = 0.0;
  double gain_step = 1.0;
  double offset_max = 0.0;
  double traffic_max = 0.0;
  CoolerRows cooler = CoolerRows::Full;
  bool filter_wheel_slots = false;
  bool lp_mode = false;
  // Upper end of both the COOLTEMP and the COOLER rows.
  double cooler_max = 50.0;
  bool speed_switch = false;  // the speed row 0..1
  bool ddr_switch = false;    // the DDR buffering row 0..1
};

// GetControlMinMaxStepValue's rows; the sensors share all but a few limits.
class RangeTable {
 public:
  // Rows come out in the order of these calls. clamp_to_range stops at the first row with a
  // matching id, so an id must be added only once.
  constexpr explicit RangeTable(const RangeLimits& l) {
    add(CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1);
    add(CONTROL_CONTRAST, -1.0, 1.0, 0.1);
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN}) add(id, 1.0, 255.0, 1.0);
    add(CONTROL_GAMMA, 0.0, 2.0, 0.1);
    add(CONTROL_GAIN, 0.0, l.gain_max, l.gain_step);
    add(CONTROL_OFFSET, 0.0, l.offset_max, 1.0);
    // From 1 microsecond to one hour (3.6e9 us). expose does not apply this range itself; it
    // applies only the profile's min_time_us.
    add(CONTROL_EXPOSETIME, 1.0, 3.6e9, 1.0);
    if (l.speed_switch) add(CONTROL_SPEED, 0.0, 1.0, 1.0);
    // The step of 8 leaves just two values, 8 and 16, matching bit_depth, where only 16 selects
    // the deep mode.
    add(CONTROL_BITSMODE, 8.0, 16.0, 8.0);
    add(CONTROL_USBTRAFFIC, 0.0, l.traffic_max, 1.0);
    // TargetOnly drops the temperature and PWM rows but still gets the CONTROL_COOLER row below.
    if (l.cooler == CoolerRows::Full) {
      add(CONTROL_COOLTEMP, -50.0, l.cooler_max, 0.5);
      add(CONTROL_COOLPWM, 0.0, 255.0, 1.0);
      add(CONTROL_MANUALPWM, 0.0, 255.0, 1.0);
    }
    add(CONTROL_COOLER, -50.0, l.cooler_max, 0.5);
    add(CONTROL_AMPV, 0.0, 2.0, 1.0);
    if (l.filter_wheel_slots) add(CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0);
    if (l.lp_mode) add(CONTROL_LPMODE, 0.0, 1.0, 1.0);
    if (l.ddr_switch) add(CONTROL_DDR, 0.0, 1.0, 1.0);
  }
  // A view into this object, not a copy: calling it on a temporary table would leave the span
  // dangling.
  constexpr std::span<const ControlRange> rows() const { return {rows_.data(), count_}; }

 private:
  // There is no bounds check. With every option on, the constructor adds 20 rows to the 24 slots;
  // a constexpr table that overran them would fail to compile. New rows need this count checked
  // again.
  constexpr void add(CONTROL_ID id, double min, double max, double step) { rows_[count_++] = {id, min, max, step}; }
  std::array<ControlRange, 24> rows_{};
  size_t count_ = 0;
};

// Designated initializers must follow the declaration order of RangeLimits, and a limit left out
// keeps its default.
constexpr RangeTable kCarobRanges({.gain_max = 480, .offset_max = 511, .traffic_max = 200, .filter_wheel_slots = true});
// 51 is where both gain tables reach the same top code: min(10 x 51, 480) = 480 in LP mode and 10
// x (51 - 3) = 480 otherwise.
constexpr RangeTable kCatalpaRanges({.gain_max = 51, .offset_max = 1023, .traffic_max = 60, .lp_mode = true});
// The highest gain, 48, becomes (20 x 48 + 3) / 6 = 160, which fits the one-byte gain register of
// ebony_only_registers.
constexpr RangeTable kEbonyRanges({.gain_max = 48, .offset_max = 511, .traffic_max = 30, .cooler = CoolerRows::TargetOnly});
// Gain 72 becomes code 720, which needs the ten bits that ficus_registers gives the gain field.
constexpr RangeTable kFicusRanges({.gain_max = 72, .offset_max = 511, .traffic_max = 60, .filter_wheel_slots = true});
// The step of 3 matches the gain map, which divides by 3, so each step moves the code by one. The
// top gain gives 729 / 3 = 243, sent as 243 - 18 = 225 with the high range on, still one byte.
constexpr RangeTable kKauriRanges(
    {.gain_max = 729, .gain_step = 3, .offset_max = 511, .traffic_max = 60, .filter_wheel_slots = true});

constexpr RangeTable kCatalpaCoolRanges({.gain_max = 51, .offset_max = 1023, .traffic_max = 60,
                                         .filter_wheel_slots = true, .cooler_max = 100, .ddr_switch = true});
constexpr RangeTable kFicusCoolRanges({.gain_max = 72, .offset_max = 511, .traffic_max = 60, .filter_wheel_slots = true,
                                       .speed_switch = true, .ddr_switch = true});
constexpr RangeTable kKauriCoolRanges({.gain_max = 729, .gain_step = 3, .offset_max = 511, .traffic_max = 60,
                                       .filter_wheel_slots = true, .speed_switch = true, .ddr_switch = true});

// A field on page 0. top_mask limits the highest byte, so three bytes with 0x0F hold 20 bits and
// two bytes with 0x01 hold nine.
constexpr SensorField field16(uint16_t address, uint8_t bytes = 2, uint8_t top_mask = 0xFF) {
  return {0, address, bytes, top_mask};
}

// Window registers y, height, x, width from `first`, two bytes each.
constexpr std::array<WindowRegister, 4> window_y_h_x_w(uint16_t first) {
  return {{{WindowQuantity::Y, field16(first)},
           {WindowQuantity::Height, field16(static_cast<uint16_t>(first + 2))},
           {WindowQuantity::X, field16(static_cast<uint16_t>(first + 4))},
           {WindowQuantity::Width, field16(static_cast<uint16_t>(first + 6))}}};
}

// The timing, offset and window registers EBONY and FICUS have in common.
constexpr SensorRegisters ebony_registers() {
  // Gain and gain switch stay at kNoRegister here; each caller must set the gain field, or
  // gain_writes would send no gain code.
  SensorRegisters r;
  r.vmax = field16(0x3018, 3, 0x0F);
  r.hmax = field16(0x301B);
  // Seventeen bits: two full bytes and one bit of the third. The shs_max of the profiles built on
  // this map stays within that, at 0xFFFF or 0x1FFFF.
  r.shs = field16(0x3020, 3, 0x01);
  r.offset = field16(0x300A, 2, 0x01);
  r.window_preamble = {{0, 0x3007, 0x40}};
  r.window = window_y_h_x_w(0x3038);
  return r;
}

constexpr SensorRegisters carob_registers() {
  // Unlike the other sensors, this one spreads its registers over several pages, so its fields are
  // written out in full instead of through field16.
  constexpr uint16_t kTiming = 2, kWindow = 3, kLevels = 4;  // register pages
  SensorRegisters r;
  r.vmax = {kTiming, 0x17, 3, 0x0F};
  r.hmax = {kTiming, 0x1A, 2};
  r.shs = {kTiming, 0x9A, 3, 0x0F};
  r.gain = {kLevels, 0x04, 2};
  r.offset = {kLevels, 0x58, 2};
  r.window_preamble = {{kWindow, 0x1B, 3}};
  // window_writes sends the entries in array order, so their position here is the order on the
  // wire.
  r.window = {{{WindowQuantity::X, {kWindow, 0x1C, 2}},
               {WindowQuantity::Y, {kWindow, 0x1E, 2}},
               {WindowQuantity::Width, {kWindow, 0x20, 2}},
               {WindowQuantity::Height, {kWindow, 0x22, 2}}}};
  r.bit_mode_8 = {{kTiming, 0x95, 4}, {kTiming, 0x94, 12}};
  r.bit_mode_16 = {{kTiming, 0x95, 0}, {kTiming, 0x94, 16}};
  return r;
}

constexpr SensorRegisters catalpa_registers() {
  SensorRegisters r;
  r.vmax = field16(0x302C, 3);
  r.hmax = field16(0x302F);
  r.shs = field16(0x3034, 3);
  r.frame_count = field16(0x3041);
  r.offset = field16(0x3015);
  r.gain_switch = field16(0x301B, 1);
  r.gain = field16(0x301F, 2, 0x01);
  r.window_preamble = {{0, 0x300E, 0}, {0, 0x300F, 0}, {0, 0x31A5, 1}, {0, 0x31A4, 1}};
  // Y and height go first although X and width have the lower addresses; sorting the entries by
  // address would change the order sent.
  r.window = {{{WindowQuantity::Y, field16(0x31A0)},
               {WindowQuantity::Height, field16(0x31A2)},
               {WindowQuantity::X, field16(0x319C)},
               {WindowQuantity::Width, field16(0x319E)}}};
  return r;
}

constexpr SensorRegisters ebony_only_registers() {
  SensorRegisters r = ebony_registers();
  r.timing_preamble = {{0, 0x305E, 0x20}};
  // No gain switch is set, because GainMap::TenThirds writes only the gain code.
  r.gain = field16(0x3014, 1);
  return r;
}

constexpr SensorRegisters ficus_registers() {
  SensorRegisters r = ebony_registers();
  r.before_ampv = {{0, 0x305D, 0}};
  // Takes 0x10 once the code passes 72: gain 7 gives code 70 and switch 0, gain 8 gives code 80
  // and switch 0x10.
  r.gain_switch = field16(0x3009, 1);
  r.gain = field16(0x3014, 2, 0x03);
  return r;
}

constexpr SensorRegisters kauri_registers() {
  SensorRegisters r;
  r.vmax = field16(0x3018, 3);
  r.hmax = field16(0x301C);
  r.shs = field16(0x3020, 3);
  r.offset = field16(0x300A, 2, 0x01);
  // Carries two things: 0x10 for the high gain range and bit 0 for any depth but 8. Gain 99 at 16
  // bits gives 99 / 3 = 33, above 32, so the switch is 0x11 and the code 33 - 18 = 15. A depth
  // change therefore alters this register as well as the bit-mode writes below.
  r.gain_switch = field16(0x3009, 1);
  r.gain = field16(0x3014, 1);
  r.window_preamble = {{0, 0x3007, 0x40}};
  r.window = window_y_h_x_w(0x303C);
  r.clock_select = {{0, 0x305E, 0x25}, {0, 0x305F, 0x05}};
  r.bit_mode_8 = {{0, 0x3005, 0}, {0, 0x3007, 0x40}, {0, 0x3046, 0xF0}};
  r.bit_mode_16 = {{0, 0x3005, 1}, {0, 0x3007, 0x40}, {0, 0x3046, 0xF1}};
  return r;
}

// The layouts a stream sensor and its DDR-buffering sibling share.
constexpr SingleFrameLayout kCatalpaSingle{.window_width = 3096, .window_height = 2080, .output_width = 3096, .output_height = 2095, .roi_dy = 16};
constexpr LiveLayout kCatalpaLive{.window_pad_x = 40, .window_pad_y = 32, .output_pad_x = 40, .output_pad_y = 47, .roi_y = 16};
constexpr LinkBitsTable kCatalpaHmaxRef{.usb3_8 = 504, .usb3_16 = 1008, .usb2_8 = 3508, .usb2_16 = 7032};
constexpr SingleFrameLayout kFicusSingle{.window_width = 1281, .window_height = 967, .output_width = 1284, .output_height = 984, .roi_dy = 24};
constexpr LiveLayout kFicusLive{.window_pad_x = 1, .window_pad_y = 7, .output_pad_x = 4, .output_pad_y = 24, .roi_y = 24};
constexpr LinkBitsTable kFicusHmaxRef{.usb3_8 = 1045, .usb3_16 = 4820, .usb2_8 = 5370, .usb2_16 = 12520};
constexpr SingleFrameLayout kKauriSingle{.window_width = 1924, .window_height = 1099, .output_width = 1928, .output_height = 1112, .roi_dy = 16};
// output_pad_x is left out because OutputWidth::EightMoreOnEights ignores it: width 1920 gives
// 1928, and so does 1924.
constexpr LiveLayout kKauriLive{.window_pad_x = 4, .window_pad_y = 19, .output_pad_y = 32, .roi_y = 16};

// The DDR-buffering sensors send the sensor only the shutter line of the timing (CATALPA, KAURI);
// the FPGA holds the frame and line lengths.
constexpr SensorRegisters catalpa_cool_registers() {
  SensorRegisters r = catalpa_registers();
  // timing_writes still adds these fields, but kNoRegister has zero bytes and sends nothing; only
  // the shutter line remains.
  r.vmax = r.hmax = r.frame_count = kNoRegister;
  return r;
}

constexpr SensorRegisters ficus_cool_registers() {
  SensorRegisters r = ficus_registers();
  // Drops the write that ficus_registers places ahead of the first AMPV request.
  r.before_ampv = {};
  return r;
}

constexpr SensorRegisters kauri_cool_registers() {
  constexpr uint16_t kTimingBank = 1;
  SensorRegisters r = kauri_registers();
  // timing_writes puts these ahead of the shutter line on every immediate timing write.
  r.timing_preamble = {{kTimingBank, 0x305C, 0x0C}, {kTimingBank, 0x305D, 0x00}, {kTimingBank, 0x305E, 0x10},
                       {kTimingBank, 0x305F, 0x01}, {kTimingBank, 0x315E, 0x1B}, {kTimingBank, 0x3164, 0x1B},
                       {kTimingBank, 0x3480, 0x92}};
  r.vmax = r.hmax = kNoRegister;
  // Same address as in kauri_registers, but on bank 1. The gain, offset and window fields stay on
  // bank 0.
  r.shs = {kTimingBank, 0x3020, 3};
  // With these empty, bit_mode_writes returns nothing at either depth; the depth still reaches the
  // sensor through bit 0 of the gain switch.
  r.clock_select = r.bit_mode_8 = r.bit_mode_16 = {};
  return r;
}

}  // namespace

// With the defaults on USB3, a line is 50 x 80 + 781 = 4781 clocks, or about 63.7 us. The default
// 20000 us then lasts about 314 lines, and the shutter line is 1238 - 314, about 924, inside
// shs_min..shs_max, so the frame keeps its reference length. Past kMaxFrameLines the line is
// stretched instead, up to 65535 clocks; that ends near 916 s, after which expose sets shortened.
constinit const StreamSensorProfile kCarob{
    .name = "CAROB",
    .clock_period_us = 1.0 / 75.0,
    .usb2_line = {.per_traffic = 5, .base = 125, .scale = 32},
    .shs_min = 11,
    .shs_max = 0xFFFF,
    .long_shs = 10,
    .hmax_min = {.usb3_8 = 448, .usb3_16 = 924, .usb2_8 = 448, .usb2_16 = 924},
    .block = BlockPolicy::FrameAbove4096,
    .hmax_ref = {.usb3_8 = 448, .usb3_16 = 781, .usb2_8 = 3324, .usb2_16 = 7296},
    .vmax_ref_pad = 38,
    .limit_width = 1936,
    .limit_height = 1227,
    .rounding = 8,
    .hwmode = HwModeRule::Zero,
    .single = {.window_width = 1936, .window_height = 1200, .output_width = 1936, .output_height = 1211, .roi_dy = 11},
    .live = {.window_pad_x = 16, .output_pad_x = 16, .output_pad_y = 11, .roi_y = 11},
    .gain_map = GainMap::Raw,
    .registers = carob_registers(),
    .ranges = kCarobRanges.rows(),
    .defaults = {.image_width = 1920, .image_height = 1200, .gain = 10.0, .traffic = 50, .speed = kNoSpeed,
                 .hmax_ref_usb3 = 781, .hmax_ref_usb2 = 7296, .vmax_ref = 1238},
};

// Very long exposures become a count of five-second frames. With the defaults on USB3 the line is
// 5008 clocks, so 100 s would need about 1.1 million lines, more than kMaxFrameLines; expose then
// sets vmax to 54912 lines (five seconds) and frame_count to 100 / 5 - 1 = 19, the frames after
// the first.
constinit const StreamSensorProfile kCatalpa{
    .name = "CATALPA",
    .clock_period_us = 1.0 / 55.0,
    .usb2_line = {.per_traffic = 5, .base = 50, .scale = 16},
    .shs_max = 0xFFFFFF,
    .very_long = VeryLong::FiveSecondFrames,
    .block = BlockPolicy::VeryLong,
    .hmax_ref = kCatalpaHmaxRef,
    .vmax_ref_pad = 16,
    .rounding = 8,
    .single = kCatalpaSingle,
    .live = kCatalpaLive,
    .bits16_output = 14,
    .levels_with_exposure = true,
    .gain_map = GainMap::LowPowerTables,
    .offset_map = OffsetMap::TwelveBitsAtSixteen,
    .registers = catalpa_registers(),
    .ranges = kCatalpaRanges.rows(),
    .defaults = {.image_width = 3056, .image_height = 2048, .traffic = 50,
                 .hmax_ref_usb3 = 1008, .hmax_ref_usb2 = 7032, .vmax_ref = 2145,
                 .chip_width_mm = 9.993, .chip_height_mm = 8.431},
};

// hmax_min is left at zero because LineFloor::LineReference takes the stretched line's floor from
// hmax_ref. The second window test applies after rounding and padding: a live request at x = 17,
// 1920 wide, starts at 20 and needs 20 + 1936 = 1956 columns, over 1952, so plan_window returns
// nothing.
constinit const StreamSensorProfile kEbony{
    .name = "EBONY",
    .clock_period_us = 0.009998222222222223,
    .usb2_line = {.per_traffic = 800},
    .shs_max = 0xFFFF,
    .line_floor = LineFloor::LineReference,
    .block = BlockPolicy::VeryLong,
    .hmax_ref = {.usb3_8 = 832, .usb3_16 = 1174, .usb2_8 = 5530, .usb2_16 = 10260},
    .vmax_ref_pad = 20,
    .limit_width = 1952,
    .limit_height = 1242,
    .window_limit_width = 1952,
    .window_limit_height = 1241,
    .window_refusal_log = "winph + winwh > 1952 || winpv + winwv > 1110 ",
    .rounding = 4,
    .single = {.window_width = 1936, .window_height = 1212, .output_width = 1940, .output_height = 1229,
               .roi_dx = 16, .roi_dy = 29},
    .live = {.window_pad_x = 16, .window_pad_y = 12, .output_pad_x = 20, .output_pad_y = 29, .roi_x = 16, .roi_y = 29},
    .levels_with_exposure = true,
    .deep_mode_log = "12bits mode",
    .gain_map = GainMap::TenThirds,
    .registers = ebony_only_registers(),
    .ranges = kEbonyRanges.rows(),
    // vmax_ref starts at the single-frame value, for an exposure set before the first window.
    .defaults = {.image_width = 1920, .image_height = 1200, .traffic = 30, .speed = 1,
                 .hmax_ref_usb3 = 1664, .hmax_ref_usb2 = 10260, .vmax_ref = 1249,
                 .chip_width_mm = 15.0, .chip_height_mm = 12.5},
};

// Every lengthened frame sets block_vmax, taken before any clamp to kMaxFrameLines, and ampv_after
// stays empty. The shutter line is computed one line earlier than on the other sensors, through
// shs_offset_lines.
constinit const StreamSensorProfile kFicus{
    .name = "FICUS",
    .clock_period_us = 1.0 / 160.0,
    .usb2_line = {.per_traffic = 800},
    .shs_offset_lines = 1.0,
    .shs_max = 0x1FFFF,
    .hmax_min = {.usb3_8 = 1125, .usb3_16 = 2250, .usb2_8 = 4900, .usb2_16 = 9400},
    .block = BlockPolicy::EveryLongUnclamped,
    .hmax_ref = kFicusHmaxRef,
    .vmax_ref_pad = 8,
    .limit_width = 1312,
    .limit_height = 994,
    .refusal_names_bins = false,
    .rounding = 4,
    .hwmode = HwModeRule::OneForSingle,
    .single = kFicusSingle,
    .live = kFicusLive,
    .levels_with_exposure = true,
    .resend_after_bits = true,
    .deep_mode_log = "12bits mode",
    .gain_map = GainMap::TenfoldWithSwitch,
    .registers = ficus_registers(),
    .ranges = kFicusRanges.rows(),
    .defaults = {.image_width = 1280, .image_height = 960, .ampv = 1.0, .traffic = 30, .speed = 1, .bits = 8,
                 .hmax_ref_usb3 = 1045, .hmax_ref_usb2 = 5370, .vmax_ref = 1024},
};

// Exposures too long for the fast clock's 65535-clock line move to the slow one: an hour would
// need about 592000 clocks per line, but about 29600 at the slower period. Times under 8 us are
// raised to 8. Rounding 1 leaves window starts and sizes as requested.
constinit const StreamSensorProfile kKauri{
    .name = "KAURI",
    .clock_period_us = 0.005798361962745525,
    .slow_clock_period_us = 0.11596723925491048,
    .usb2_line = {.per_traffic = 5, .base = 60, .scale = 16},
    .shs_max = 0xFFFFF,
    .min_time_us = 8.0,
    .very_long = VeryLong::SlowClock,
    .hmax_min = {.usb3_8 = 1100, .usb3_16 = 2640, .usb2_8 = 1100, .usb2_16 = 2640},
    .block = BlockPolicy::Staged,
    .hmax_ref = {.usb3_8 = 1120, .usb3_16 = 5200, .usb2_8 = 7660, .usb2_16 = 15560},
    .vmax_ref_pad = 32,
    .refusal_names_bins = false,
    .rounding = 1,
    .early_return = false,
    .hwmode = HwModeRule::OneForSingle,
    .single = kKauriSingle,
    .live = kKauriLive,
    .output_width = OutputWidth::EightMoreOnEights,
    .gain_map = GainMap::ThirdsWithSwitch,
    .registers = kauri_registers(),
    .ranges = kKauriRanges.rows(),
    .defaults = {.image_width = 1920, .image_height = 1080, .traffic = 40,
                 .hmax_ref_usb3 = 5200, .hmax_ref_usb2 = 15560, .vmax_ref = 1125},
};

// The clock table replaces clock_period_us because its stream period is not zero; single frames at
// 16 bits run at 0.04 us with code 2. VeryLong::None never caps the frame and never marks an
// exposure as very long, so block_vmax and ampv_after stay empty under this block policy. The
// offset goes out unscaled, unlike in kCatalpa.
constinit const StreamSensorProfile kCatalpaCool{
    .name = "CATALPA",
    .clock_period_us = 0.02,
    .usb2_line = {.per_traffic = 80, .base = 800},
    .shs_min = 10,
    .shs_max = 0xFFFFFF,
    .long_shs = 10,
    .very_long = VeryLong::None,
    .block = BlockPolicy::VeryLong,
    .ddr = {.clock = {.single_8 = {0.02, 1}, .single_16 = {0.04, 2}, .stream = {0.02, 1}},
            .ddr_switch = DdrSwitch::OnInSingleFrames,
            .ampv_window = AmpvWindow::AboveReference,
            .ampv_switch = AmpvSwitch::OnInSingleFrames,
            .register41 = StreamTimingRegister41::AllFour},
    .hmax_ref = kCatalpaHmaxRef,
    .vmax_ref_pad = 16,
    .rounding = 8,
    .single = kCatalpaSingle,
    .live = kCatalpaLive,
    .bits16_output = 14,
    .levels_with_exposure = true,
    .gain_map = GainMap::LowPowerTables,
    .registers = catalpa_cool_registers(),
    .ranges = kCatalpaCoolRanges.rows(),
    // The chip size as the camera reports it: the sensor in micrometres.
    .defaults = {.image_width = 3056, .image_height = 2048, .traffic = 50,
                 .hmax_ref_usb3 = 1008, .hmax_ref_usb2 = 7032, .vmax_ref = 2145,
                 .chip_width_mm = 7334.4, .chip_height_mm = 4915.2},
};

// From one second on, long_line adds 2400 clocks to the line: with the defaults on USB3, 30 x 80 +
// 1045 = 3445 becomes 5845. The lengthening happens before the line count is taken, so vmax and
// shs already allow for it. hmax_min holds the same values as kFicus, in hexadecimal.
constinit const StreamSensorProfile kFicusCool{
    .name = "FICUS",
    .clock_period_us = 0.00625,
    .usb2_line = {.per_traffic = 800},
    .shs_max = 0x1FFFF,
    .hmax_min = {.usb3_8 = 0x465, .usb3_16 = 0x8CA, .usb2_8 = 0x1324, .usb2_16 = 0x24B8},
    .block = BlockPolicy::VeryLong,
    .long_line = {.from_us = 1000000.0, .clocks = 2400},
    .ddr = {.clock = {.single_8 = {0.00625, 1}, .single_16 = {0.00625, 1}, .stream = {0.00625, 1}},
            .ampv_window = AmpvWindow::FromOneSecond,
            .ampv_switch = AmpvSwitch::ByControl,
            .timing_select = TimingSelect::Ampv,
            .block_value = 1,
            .block_index = 11},
    .hmax_ref = kFicusHmaxRef,
    .vmax_ref_pad = 8,
    .limit_width = 1312,
    .limit_height = 994,
    .rounding = 4,
    .hwmode = HwModeRule::OneForSingle,
    .single = kFicusSingle,
    .live = kFicusLive,
    .levels_with_exposure = true,
    .resend_after_bits = true,
    .deep_mode_log = "12bits mode",
    .gain_map = GainMap::TenfoldWithSwitch,
    .registers = ficus_cool_registers(),
    .ranges = kFicusCoolRanges.rows(),
    // vmax_ref starts at the single-frame value: the begin operations send fpgareg41 from it.
    .defaults = {.image_width = 1280, .image_height = 960, .traffic = 30, .speed = 1, .bits = 8,
                 .hmax_ref_usb3 = 1045, .hmax_ref_usb2 = 5370, .vmax_ref = 992,
                 .chip_width_mm = 10.78, .chip_height_mm = 9.5},
};

constinit const StreamSensorProfile kKauriCool{
    .name = "KAURI",
    .clock_period_us = 1.0 / 75.0,
    .usb2_line = {.per_traffic = 320, .base = 640},
    .shs_min = 10,
    .shs_max = kShsMaxAtVmaxRef,
    .long_shs = 10,
    .very_long = VeryLong::None,
    .block = BlockPolicy::VeryLong,
    .ddr = {.clock = {.single_8 = {1.0 / 75.0, 1}, .single_16 = {1.0 / 75.0, 1}, .stream = {1.0 / 75.0, 1}},
            .ampv_window = AmpvWindow::AboveReference,
            .ampv_switch = AmpvSwitch::Off},
    .hmax_ref = {.usb3_8 = 496, .usb3_16 = 1056, .usb2_8 = 7640, .usb2_16 = 15560},
    .vmax_ref_pad = 32,
    .rounding = 1,
    .early_return = false,
    .hwmode = HwModeRule::OneForSingle,
    .single = kKauriSingle,
    .live = kKauriLive,
    .output_width = OutputWidth::EightMoreOnEights,
    .gain_map = GainMap::ThirdsWithSwitch,
    .offset_order = ByteOrder::HighFirst,
    .registers = kauri_cool_registers(),
    .ranges = kKauriCoolRanges.rows(),
    .defaults = {.image_width = 1920, .image_height = 1080, .traffic = 40,
                 .hmax_ref_usb3 = 1056, .hmax_ref_usb2 = 15560, .vmax_ref = 1024,
                 .chip_width_mm = 9.993, .chip_height_mm = 8.431},
};

}  // namespace zv::stream_sensor
