// The SASSAFRAS models: SASSAFRASC (4062, colour, gain 0 to 140) and SASSAFRASM (4063,
// monochrome, gain 0 to 200) on one sensor. They differ in the capabilities, the white balance
// (the colour model scales its digital gain by it; the monochrome one has none) and the DDR fill
// level the monochrome one answers in stream mode (the colour one answers the DDR switch).
#include "camera/camera_registry.h"
#include "cameras/lowlevel/sassafrasbase.h"

namespace {

namespace ll = zv::lowlevel;

constexpr zv::ReadMode kReadModes[] = {
    {.name = "PhotoGraphic DSO 16BIT", .width = 9600, .height = 6422},
    {.name = "High Gain Mode 16BIT", .width = 9600, .height = 6422},
    {.name = "Extend Fullwell Mode", .width = 9600, .height = 6422},
};

// clang-format off
template <int GainMax>
constexpr zv::ControlRange kRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_WBRED, .min = 10.0, .max = 30.0, .step = 1.0, .initial = 10.0},
    {.id = CONTROL_WBBLUE, .min = 10.0, .max = 30.0, .step = 1.0, .initial = 10.0},
    {.id = CONTROL_WBGREEN, .min = 10.0, .max = 30.0, .step = 1.0, .initial = 10.0},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = GainMax, .step = 1.0, .initial = 30.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 255.0, .step = 1.0, .initial = 30.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0, .initial = 20000.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0, .initial = 0.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0, .initial = 16.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0, .initial = 50.0},
    {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
};
// clang-format on

constexpr zv::CapabilitySet kShared{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA,    CONTROL_GAIN,    CONTROL_OFFSET,   CONTROL_EXPOSETIME,
    CONTROL_BITSMODE,   CONTROL_USBTRAFFIC, CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_CFW,
    CONTROL_COOLER,     CAM_8BITMODE,     CAM_16BITMODE,    CONTROL_CFWSLOTSNUM, CAM_SINGLEFRAME, CAM_LIVEFRAME,
    CAM_COLORBUFFER,    CAM_RESERVED60};

constexpr zv::ModelProfile sassafras_profile(int32_t type, const char* name, uint32_t bayer,
                                             std::span<const zv::ControlRange> ranges,
                                             zv::CapabilitySet capabilities) {
  return {
      .identity = {.camera_type = type, .class_name = name},
      .geometry = {.width = 9600, .height = 6422, .pixel_width_um = 3.76, .pixel_height_um = 3.76,
                   .bayer_pattern = bayer, .output_bits = 16},
      .controls = ranges,
      .read_modes = kReadModes,
      .capabilities = capabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = 0x81},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

constexpr zv::ModelProfile kSassafrasC = sassafras_profile(
    4062, "SASSAFRASC", 4, kRanges<140>,
    kShared.with({CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN}));
constexpr zv::ModelProfile kSassafrasM =
    sassafras_profile(4063, "SASSAFRASM", 0, kRanges<200>, kShared.with({CONTROL_DDR}));

// How the settings travel. Gain goes as LowLevelA4_Ex (SASSAFRASBASE's own), so no six-word
// mapper; the DDR single frame states its level in the 4-byte form.
constexpr zv::LowLevelProfile sassafras_lowlevel(const zv::ModelProfile& model, bool reads_level) {
  return {
      .model = model,
      .exposure_us = 20000.0,
      .gain = 30.0,
      .offset = 30.0,
      .bits = 16,
      .stream_mode = 0,
      .skip_frames = 1,
      .offset_policy = {.scale = 16},
      .bits_policy = zv::BitsPolicy::EightOrSixteenOnly,
      .speed_policy = zv::SpeedPolicy::Capability,
      .traffic_policy = zv::TrafficPolicy::LowLevelA5,
      .ddr_switch = zv::DdrSwitch::A9NonZero,
      .reads_ddr_level = reads_level,
      .level_format = zv::DdrLevelFormat::Units32,
      .init = {.single_a0_count = 1, .single_speed = 0, .stream_speed = 0, .single_skip = 0, .stream_skip = 1},
      .single = {.ddr = zv::kDdrSassafras, .begin_cue_hz = 1000, .cue_before_start = true, .read_cue_hz = 2000},
      .live = {.three_a = false},
  };
}

constexpr zv::LowLevelProfile kSassafrasCLowLevel = sassafras_lowlevel(kSassafrasC, false);
constexpr zv::LowLevelProfile kSassafrasMLowLevel = sassafras_lowlevel(kSassafrasM, true);

}  // namespace

class SASSAFRASC : public SASSAFRASBASE {
 public:
  SASSAFRASC() : SASSAFRASBASE(kSassafrasCLowLevel, ll::kGainSassafrasC) {}
  int32_t SetChipWBRed(uint64_t handle, double value) override { return set_white_balance(handle, camred2green, value); }
  int32_t SetChipWBGreen(uint64_t handle, double value) override { return set_white_balance(handle, camgreen, value); }
  int32_t SetChipWBBlue(uint64_t handle, double value) override {
    return set_white_balance(handle, camblue2green, value);
  }
};

class SASSAFRASM : public SASSAFRASBASE {
 public:
  SASSAFRASM() : SASSAFRASBASE(kSassafrasMLowLevel, ll::kGainSassafrasM) {}
  // No white balance: the setters do nothing and succeed.
  int32_t SetChipWBRed(uint64_t, double) override { return 0; }
  int32_t SetChipWBGreen(uint64_t, double) override { return 0; }
  int32_t SetChipWBBlue(uint64_t, double) override { return 0; }
};

ZORVEX_REGISTER_CAMERA(SASSAFRASC)
ZORVEX_REGISTER_CAMERA(SASSAFRASM)
