// The FPGA-sequenced sensor bases as data: where each quantity lives on the sensor and in the
// replay list, the exposure rule, the line length and the window geometry.
#include "cameras/usb3/sequenced_profiles.h"

namespace zv::sequenced {

namespace {

// FPGA registers of the replay pairs, by role, on every base.
constexpr uint16_t kReplayOffset = 166, kReplayRed = 170, kReplayGreen = 174, kReplayBlue = 182,
                   kReplayShutter = 186, kReplayWindowStart = 190, kReplayWindowLines = 194;

// The sensor of MIMOSA and WALNUT: one register map, the offset limited differently.
constexpr RoleMap large_sensor_roles(RoleRow offset) {
  return {offset,
          RoleRow{.first = {34}, .replay = kReplayRed},
          RoleRow{.first = {36, 40}, .copies = 2, .replay = kReplayGreen},
          RoleRow{.first = {38}, .replay = kReplayBlue},
          RoleRow{.first = {6}, .replay = kReplayShutter},
          RoleRow{.first = {8}, .replay = kReplayWindowStart},
          RoleRow{.first = {10}, .replay = kReplayWindowLines}};
}

constexpr uint32_t kColourGainMax = 4095;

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
              RoleRow{.first = {13}, .replay = kReplayWindowLines}},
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
// clang-format on

}  // namespace zv::sequenced
