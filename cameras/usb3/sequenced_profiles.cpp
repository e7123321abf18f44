// The FPGA-sequenced sensor bases as data: where each quantity lives on the sensor and in the
// replay list, the exposure rule, the line length and the window geometry.
#include "cameras/usb3/sequenced_profiles.h"

namespace zv::sequenced {

namespace {

// FPGA registers of the replay pairs, by role, on every base.
constexpr uint16_t kReplayOffset = 166, kReplayRed = 170, kReplayGreen = 174, kReplayBlue = 182,
                   kReplayShutter = 186, kReplayWindowStart = 190, kReplayWindowLines = 194,
                   kReplayGain = 162;

// A quantity the base keeps elsewhere than in a sensor register.
constexpr RoleRow kNoRole{.copies = 0};

// The sensor of MIMOSA and WALNUT: one register map, the offset limited differently.
constexpr RoleMap large_sensor_roles(RoleRow offset) {
  // The rows go by position: offset, red, green, blue, shutter, window start, window lines, gain.
  // A quantity without a register must still fill its place with kNoRole, or the later rows move
  // into the wrong role. The colours sit two registers apart as red 34, green 36, blue 38, green
  // 40, so green's second copy lies behind blue and is listed by hand. The offset is a parameter
  // because MIMOSA scales it and WALNUT caps it, both on register 22.
  return {offset,
          RoleRow{.first = {34}, .replay = kReplayRed},
          RoleRow{.first = {36, 40}, .copies = 2, .replay = kReplayGreen},
          RoleRow{.first = {38}, .replay = kReplayBlue},
          RoleRow{.first = {6}, .replay = kReplayShutter},
          RoleRow{.first = {8}, .replay = kReplayWindowStart},
          RoleRow{.first = {10}, .replay = kReplayWindowLines},
          kNoRole};
}

// The largest 12-bit value. It limits ACACIA's three colour gains and HEMLOCK's sensor gain, whose
// control range reaches exactly 4095, while ACACIA's white balance range ends below it at 4020.
// BAOBAB's colour gains are one byte each and use 255 instead.
constexpr uint32_t kColourGainMax = 4095;

// The pairs (1, 1) or (1, 2) that hold no role.
constexpr uint16_t kHemlockFillers[] = {170, 172, 174, 176, 178, 180, 182, 184, 198};
// The fillers depend on which roles a sensor has. BAOBAB has no gain role, so 162 is filled here,
// while HEMLOCK sends its gain there and leaves it out. The colours are the reverse: HEMLOCK fills
// 170, 174, 178 and 182, but BAOBAB's colour roles own them, 178 being the second green at
// kReplayGreen + 4. A colour or gain role that is added or dropped therefore changes this list
// too. The values come from the profile's filler: (1, 2) here, (1, 1) for HEMLOCK.
constexpr uint16_t kBaobabFillers[] = {162, 164, 166, 168, 172, 176, 180, 184, 198};

}  // namespace

// clang-format off
constinit const SequencedProfile kAcacia{
    .chip = 129,
    .roles = {RoleRow{.first = {35}, .max = 2047, .replay = kReplayOffset},
              RoleRow{.first = {50}, .max = kColourGainMax, .replay = kReplayRed},
              RoleRow{.first = {52, 56}, .copies = 2, .max = kColourGainMax, .replay = kReplayGreen},
              RoleRow{.first = {54}, .max = kColourGainMax, .replay = kReplayBlue},
              RoleRow{.first = {5}, .replay = kReplayShutter},
              RoleRow{.first = {11}, .replay = kReplayWindowStart},
              RoleRow{.first = {13}, .replay = kReplayWindowLines},
              kNoRole},
    .replay = {.header = {0, 12}, .filler = {1, 2}},
    .rule = {.long_shutter_line = 1, .long_takes_shutter_line = true, .short_sensor_mode = 12},
    .line = {},
    .geometry = {.width = 4968, .height = 3378, .left = 4, .right = 28, .top = 82, .bottom = 10, .pixel_um = 4.8,
                 .stream_vmax_pad = 30, .stream_crop_pad = 60, .single_lines = 3378, .single_vmax_ref = 3500,
                 .single_crop_lines = 3346, .reg50_below_vmax = 12, .reg52 = 58, .hmax_ref = 720,
                 .init_vmax_pad = 122, .window_overscan = {4, 66, 4936, 3302}},
    .pllratio = 1.0 / 16.67,
    .digital_gain_sets_colours = false,
    .approx_ddr = 10000,
    .poll = {.period_ms = 30, .end_on_read_error = false, .tag = "KITEACACIABASE"},
};

// Constant initialisation has the row ready before any dynamic initialiser in another file runs.
// Several numbers are tied together: 925 window units of 8 pixels make the width 7400, and 4956
// lines plus the stream pad of 94 give 5050, the value of both vmax references. The FPGA window in
// the start-up tables repeats the 925 and 4956, so a change here needs one there. At 37.5 clocks a
// microsecond, hmax_ref 2250 is a 60 us line, and 5050 lines last 303 ms. Rule fields not named
// keep the defaults of ExposureRule.
constinit const SequencedProfile kMimosa{
    .chip = 2,
    // The offset is the application's 0..255 on the sensor's 0..2047.
    .roles = large_sensor_roles({.first = {22}, .max = 2047, .replay = kReplayOffset, .divisor = 255, .multiplier = 2047}),
    .replay = {.header = {0, 4}, .filler = {1, 2}},
    .rule = {.short_sensor_mode = 0},
    .line = {.usb2_pad_16 = 96, .usb2_pad_8 = 48, .single_at_reference = true},
    .geometry = {.width = 7400, .height = 4956, .left = 4, .right = 16, .top = 48, .bottom = 0, .pixel_um = 4.88,
                 .window_units = 925, .stream_vmax_pad = 94, .stream_crop_pad = 48, .single_lines = 4956,
                 .single_vmax_ref = 5050, .single_crop_lines = 7400, .single_window_lines = 4976,
                 .reg50_below_vmax = 8, .reg52 = 58, .hmax_ref = 2250, .init_vmax_ref = 5050,
                 .overscan = {348, 6, 3000, 20}},
    .pllratio = 1.0 / 37.5,
    .init_gain_direct = true,
    .approx_ddr = 35781,
    .poll = {.period_ms = 300, .end_on_read_error = true, .tag = "KITEMIMOSABASE"},
};

// Shares MIMOSA's register map and clock but not its timing: hmax_ref 1840 is about 49 us a line,
// so the 4256 lines of single_vmax_ref last about 209 ms. The start-up reference is a separate
// 4088 here, where MIMOSA uses one value for both. The chip size follows from the pixels, 6056 x
// 5.97 um = 36.15 mm and 4084 x 5.97 um = 24.38 mm, so it changes with width, height or pitch. The
// 757 window units are again 8 pixels each. The offset limit of 200 matches the top of WALNUTC's
// control range.
constinit const SequencedProfile kWalnut{
    .chip = 2,
    // Bits 8..10 of the offset, and never above 200.
    .roles = large_sensor_roles({.first = {22}, .top_mask = 7, .max = 200, .replay = kReplayOffset}),
    .replay = {.header = {0, 4}, .filler = {1, 2}},
    .rule = {.short_sensor_mode = 0},
    .line = {.usb2_pad_16 = 72, .usb2_pad_8 = 36, .single_at_reference = true},
    .geometry = {.width = 6056, .height = 4084, .left = 4, .right = 16, .top = 48, .bottom = 0, .pixel_um = 5.97,
                 .chip_width_mm = 36.15, .chip_height_mm = 24.38, .window_units = 757, .stream_vmax_pad = 94,
                 .stream_crop_pad = 48, .single_lines = 4134, .single_vmax_ref = 4256, .single_crop_lines = 4134,
                 .single_window_lines = 4134, .reg50_below_vmax = 8, .reg52 = 58, .hmax_ref = 1840,
                 .init_vmax_ref = 4088, .overscan = {6046, 50, 8, 4000}},
    .pllratio = 1.0 / 37.5,
    .init_gain_direct = true,
    .output_data_bits_8 = 8.0,
    .approx_ddr = 24000,
};
// Its white balance is the FPGA's colour gains; the gain is the sensor's, in both modes.
constinit const SequencedProfile kHemlock{
    .chip = 2,
    .roles = {RoleRow{.first = {27}, .replay = kReplayOffset},
              kNoRole,
              kNoRole,
              kNoRole,
              RoleRow{.first = {4}, .replay = kReplayShutter},
              RoleRow{.first = {16}, .replay = kReplayWindowStart},
              RoleRow{.first = {18}, .replay = kReplayWindowLines},
              RoleRow{.first = {8}, .max = kColourGainMax, .replay = kReplayGain}},
    .replay = {.header = {0, 4}, .filler = {1, 1}, .filler_pairs = kHemlockFillers},
    .rule = {.min_shr_single = 5, .min_shr_stream = 5, .halved_shutter_line = true, .long_shutter_line = 0,
             .short_sensor_mode = 4, .single = SingleProgramming::AtSettingWithTimingAndReset, .stream_long_shr = 4},
    .line = {.usb2_ref_times = 5, .usb2_traffic_step = 512, .single_at_reference = true},
    .geometry = {.width = 6088, .height = 4052, .left = 56, .right = 8, .top = 28, .bottom = 0, .pixel_um = 3.91,
                 .window_units = 761, .reg50_below_vmax = 16, .reg52 = 8, .timing_reg50 = 8000,
                 .stream_sets_crop = false, .hmax_ref = 1280, .init_vmax_ref = 8016, .overscan = {8, 40, 36, 4000},
                 .overscan_by_bin_mode_only = true},
    .pllratio = 1.0 / 33.3,
    .init_cool_pwm_last = false,
    .update_sets_depth = true,
};

// Single-byte colour gains, the red one scaled from the 0..15 setting; every exposure setting
// sends its whole sequence.
constinit const SequencedProfile kBaobab{
    .chip = 2,
    .roles = {RoleRow{.first = {31}, .max = 2047, .replay = kReplayOffset},
              RoleRow{.first = {45}, .bytes = 1, .max = 255, .replay = kReplayRed},
              RoleRow{.first = {47, 51}, .copies = 2, .bytes = 1, .max = 255, .replay = kReplayGreen,
                      .replay_second = kReplayGreen + 4},
              RoleRow{.first = {49}, .bytes = 1, .max = 255, .replay = kReplayBlue},
              RoleRow{.first = {6}, .replay = kReplayShutter},
              RoleRow{.first = {8}, .replay = kReplayWindowStart},
              RoleRow{.first = {10}, .replay = kReplayWindowLines},
              kNoRole},
    .replay = {.header = {0, 0}, .filler = {1, 2}, .filler_pairs = kBaobabFillers},
    .rule = {.min_shr_single = 1, .min_shr_stream = 2, .long_shutter_line = 1, .short_sensor_mode = 0,
             .shadows = false, .single = SingleProgramming::AtSettingWithRestart, .stream_long_shr = 1,
             .short_stops_first = true},
    .line = {.usb2_ref_times = 6, .usb2_traffic_step = 768, .single_at_reference = true},
    .geometry = {.width = 5040, .height = 3346, .left = 4, .right = 84, .top = 58, .bottom = 0, .pixel_um = 4.8,
                 .window_units = 632, .reg50_below_vmax = 12, .reg52 = 58, .timing_reg50 = 3370,
                 .stream_sets_crop = false, .hmax_ref = 1518, .init_vmax_ref = 3456, .overscan = {4974, 62, 20, 3280},
                 .overscan_by_bin_mode_only = true},
    .pllratio = 0.02,
    .init_gain_direct = true,
    .init_cool_pwm_last = false,
    .offset_setting_max = 100,
    .red_divisor = 15,
    .red_multiplier = 255,
    .min_gain = 1.0,
    .update_sets_depth = true,
};
// clang-format on

}  // namespace zv::sequenced
