// The low-level-command models on the whole-output layer: EPIDOTE (4055) and its read modes, FLUORITE (4056), GARNET
// (4059), CALCITE (4064), SALLOWPRO (4058), PINE (4057) and OSAGE (4060). Each is a ModelProfile, a LowLevelProfile
// and a thin named class; the differences between them are these constants (PINE's own code is in pine.cpp,
// OSAGE's in osage.cpp).
#include <array>

#include "camera/camera_registry.h"
#include "cameras/lowlevel/gain_mappers.h"
#include "cameras/lowlevel/lowlevel_base.h"
#include "cameras/lowlevel/lowlevel_models_ddr.h"
#include "cameras/lowlevel/osage.h"
#include "cameras/lowlevel/pine.h"

namespace zv {
namespace {

// Builds, at compile time, the constant data that turns the shared layer into seven cameras, and
// makes each of them available under its class name. Range rows and capability sets go into a
// ModelProfile, that goes into a LowLevelProfile, and the class hands the profile to LowLevelBase.
// The base keeps a reference and consults it for the life of the camera, so the profiles are
// namespace-scope constants and must stay so. The live switches pick the frame pipeline, and the
// single switches steer the exposure start and the DDR read. A field a profile leaves out keeps
// the default of its struct.
constexpr double kExposureMax = 3600000000.0;

// The controls every model of the layer offers.
constexpr CapabilitySet kCommon{CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,     CONTROL_GAIN,
                                CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_SPEED,     CONTROL_BITSMODE,
                                CONTROL_COOLTEMP,   CONTROL_COOLPWM,    CONTROL_MANUALPWM, CONTROL_COOLER,
                                CAM_8BITMODE,       CAM_16BITMODE,      CONTROL_DDR,       CAM_LIVEFRAME};
// Kept apart from kCommon because two models do not take the pair: CALCITE offers neither, and
// PINE adds CAM_SINGLEFRAME alone.
constexpr CapabilitySet kFrameKinds{CAM_SINGLEFRAME, CAM_RESERVED60};

// Range rows several models share.
constexpr ControlRange kBrightness{.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1};
constexpr ControlRange kContrast{.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1};
constexpr ControlRange kGamma{.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1};
// Exposure times are in microseconds, so the longest is 3600 seconds, one hour. That is beyond a
// signed 32-bit integer but exact in a double.
constexpr ControlRange kExposure{.id = CONTROL_EXPOSETIME, .min = 1.0, .max = kExposureMax, .step = 1.0};
// From 50 microseconds to 300 seconds, for SALLOWPRO and PINE.
constexpr ControlRange kExposure50{.id = CONTROL_EXPOSETIME, .min = 50.0, .max = 300000000.0, .step = 100.0};
// The step of 8 leaves just 8 and 16 as values. A 12-bit transfer, as FLUORITE uses for its
// stream, is chosen inside the layer and is not a step of this control.
constexpr ControlRange kBits{.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0};
// A range row alone does not offer a control, the capability does: kCommon has no
// CONTROL_USBTRAFFIC, and PINE is the one model here that adds it.
constexpr ControlRange kTraffic255{.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 255.0, .step = 1.0};
constexpr ControlRange kTraffic60{.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0};
// The same numbers as kCooler under another control id. EPIDOTE and CALCITE list kCooler without
// this row.
constexpr ControlRange kCoolTemp{.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5};
constexpr ControlRange kCoolPwm{.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0};
constexpr ControlRange kManualPwm{.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0};
constexpr ControlRange kCooler{.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5};
// The limits are more than information for the caller: the gain and offset setters go through
// in_range, which moves a value outside its row to the nearest limit and logs it. With a maximum
// of 263, a gain of 300 goes out as 263.
constexpr ControlRange gain_range(double max) { return {.id = CONTROL_GAIN, .min = 0.0, .max = max, .step = 1.0}; }
constexpr ControlRange offset_range(double max) { return {.id = CONTROL_OFFSET, .min = 0.0, .max = max, .step = 1.0}; }
constexpr ControlRange speed_range(double max) { return {.id = CONTROL_SPEED, .min = 0.0, .max = max, .step = 1.0}; }
constexpr ControlRange white_balance(CONTROL_ID id, double min, double max) {
  return {.id = id, .min = min, .max = max, .step = 1.0};
}

// The rows of a cooled model with white balance and the traffic up to 60; what the models differ in.
struct CooledRows {
  // FLUORITE and OSAGE keep these white-balance limits; SALLOWPRO and PINE give their own.
  double white_balance_min = 1.0, white_balance_max = 4000.0;
  // Each model has to set these three. A maximum left at 0 makes a range of 0 to 0, and in_range
  // would then turn every gain or offset into 0.
  double gain_max = 0.0, offset_max = 0.0, speed_max = 0.0;
  ControlRange exposure = kExposure;
};
// The size is written out and has to follow the list: a row too many does not compile, but a row
// too few does, and leaves a default row at the end.
constexpr std::array<ControlRange, 16> cooled_ranges(const CooledRows& r) {
  return {kBrightness,
          kContrast,
          white_balance(CONTROL_WBRED, r.white_balance_min, r.white_balance_max),
          white_balance(CONTROL_WBBLUE, r.white_balance_min, r.white_balance_max),
          white_balance(CONTROL_WBGREEN, r.white_balance_min, r.white_balance_max),
          kGamma,
          gain_range(r.gain_max),
          offset_range(r.offset_max),
          r.exposure,
          speed_range(r.speed_max),
          kBits,
          kTraffic60,
          kCoolTemp,
          kCoolPwm,
          kManualPwm,
          kCooler};
}

// The parts of a ModelProfile every model of the layer has alike: bins 1 and 2, 64-byte status reads, a cooled USB3
// camera buffering frames in DDR memory.
struct ModelParts {
  // The models fill this struct by position, so the order of the fields matters. Width and height
  // have the same type, and swapping them would compile without a word.
  int32_t type;
  const char* name;
  uint32_t width, height;
  // One value for both directions: the pixels are square.
  double pixel_um;
  uint32_t bayer;
  // A USB endpoint address: the top bit marks the direction into the host and the low bits are the
  // number, so 0x81 is endpoint 1 and 0x82 endpoint 2. EPIDOTE and GARNET use 0x82, the others
  // 0x81.
  uint8_t bulk_in;
};
// The ranges and modes come as spans, so the arrays behind them are constants at namespace scope,
// never temporaries. A model without read modes passes an empty list and gives its output size in
// the LowLevelProfile instead.
constexpr ModelProfile lowlevel_model(const ModelParts& m, std::span<const ControlRange> ranges,
                                      std::span<const ReadMode> modes, CapabilitySet capabilities) {
  return {
      .identity = {.camera_type = m.type, .class_name = m.name},
      .geometry = {.width = m.width,
                   .height = m.height,
                   .pixel_width_um = m.pixel_um,
                   .pixel_height_um = m.pixel_um,
                   .bayer_pattern = m.bayer,
                   .output_bits = 8},
      .controls = ranges,
      .read_modes = modes,
      .capabilities = capabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = m.bulk_in, .interrupt_read_length = 64},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

// ---- EPIDOTE ----

constexpr ControlRange kEpidoteRanges[] = {kBrightness, kContrast,        kGamma, gain_range(263.0), offset_range(31.0),
                                           kExposure,   speed_range(4.0), kBits,  kTraffic255,       kCooler};

// The position in the list is the read mode number. Going from mode 0 to 1 or 2 halves the width,
// so the region has to be applied again before frames are taken: realign_fits refuses a frame
// whose output width is not the one the mode's channel layout needs.
constexpr ReadMode kEpidoteModes[] = {
    {"HDR MODE", 4096, 2048}, {"STD MODE LGC", 2048, 2048}, {"STD MODE HGC", 2048, 2048}};

// The size is that of the first read mode, the widest output.
constexpr ModelProfile kEpidoteModel = lowlevel_model({4055, "EPIDOTE", 4096, 2048, 6.5, 0, 0x82}, kEpidoteRanges,
                                                      kEpidoteModes, kCommon.with(kFrameKinds).with({CONTROL_VCAM}));

// The chip size belongs to the 2048 x 2048 modes, not to the 4096 columns of the first: 2048
// pixels of 6.5 um are 13.312 mm, given as 13.3. No output size is set here, since it changes with
// the read mode.
constexpr LowLevelProfile kEpidote{
    .model = kEpidoteModel,
    .stream_mode = 1,
    .skip_frames = 1,
    .chip_width_mm = 13.3,
    .chip_height_mm = 13.3,
    .gain_words = &epidote_gain,
    .offset_policy = {.scale = 1, .twice = true, .change_flag = false},
    .bits_policy = BitsPolicy::SixteenElseEight,
    .speed_policy = SpeedPolicy::SingleKeepsOne,
    .traffic_policy = TrafficPolicy::LogOnly,
    .init = {.read_mode_register = true},
    .realign = Realign::Epidote,
    .single = {.ddr = kDdrEpidote},
    .burst = {.present = true},
};

// ---- FLUORITE ----

constexpr auto kFluoriteRanges = cooled_ranges({.gain_max = 279.0, .offset_max = 67.0, .speed_max = 4.0});

constexpr ModelProfile kFluoriteModel =
    lowlevel_model({4056, "FLUORITE", 4096, 4118, 9.0, 4, 0x81}, kFluoriteRanges, {}, kCommon.with(kFrameKinds));

// With cue_before_start the 100 ms beep comes before the start command, and as Beep returns only
// when the tone ends, the exposure begins that much later; a second beep at 2000 Hz follows the
// DDR read. With bits_eight_or_twelve, UpdateParameters sets up the reader for 8 bits when cambits
// is 8 and for 12 otherwise, so a 16-bit setting streams 12 bits, held in two bytes a pixel. With
// three_a off, the live pipeline runs without focus, auto white balance and auto exposure.
constexpr LowLevelProfile kFluorite{
    .model = kFluoriteModel,
    .offset = 22.0,
    .stream_mode = 0,
    .skip_frames = 1,
    .gain_words = &fluorite_gain,
    .gain_log_spaced = true,
    .offset_policy = {.scale = 1, .twice = false, .change_flag = true},
    .bits_policy = BitsPolicy::EightTwelveSixteen,
    .speed_policy = SpeedPolicy::SingleSendsZero,
    .traffic_policy = TrafficPolicy::Refused,
    .ddr_switch = DdrSwitch::A9OneOnly,
    .init = {.stream_skip = 1},
    .output = {.width = 4096, .height = 4118, .log_refusals = false},
    .realign = Realign::Fluorite,
    .single = {.ddr = kDdrFluorite, .cue_before_start = true, .read_cue_hz = 2000},
    .live = {.three_a = false, .bits_eight_or_twelve = true},
    .burst = {.present = true, .all_not_implemented = false},
};

// ---- GARNET and CALCITE ----

constexpr ControlRange kGarnetRanges[] = {kBrightness, kContrast,        kGamma, gain_range(278.0), offset_range(31.0),
                                          kExposure,   speed_range(3.0), kBits,  kTraffic255,       kCoolTemp,
                                          kCoolPwm,    kManualPwm,       kCooler};
// CALCITE: no temperature or PWM ranges.
constexpr ControlRange kCalciteRanges[] = {kBrightness, kContrast,        kGamma, gain_range(278.0), offset_range(31.0),
                                           kExposure,   speed_range(3.0), kBits,  kTraffic255,       kCooler};

constexpr ModelProfile kGarnetModel = lowlevel_model({4059, "GARNET", 7936, 6134, 10.0, 0, 0x82}, kGarnetRanges, {},
                                                     kCommon.with(kFrameKinds).with({CONTROL_VCAM}));

// Without kFrameKinds the model does not offer single frames, although the profile it shares with
// GARNET still carries the DDR read constants.
constexpr ModelProfile kCalciteModel =
    lowlevel_model({4064, "CALCITE", 2112, 2048, 14.01, 0, 0x81}, kCalciteRanges, {}, kCommon.with({CONTROL_VCAM}));

// What GARNET and CALCITE share; the models differ in the output, the re-alignment, the level form of GetDDR and
// GARNET's single-frame reset and burst bank.
constexpr LowLevelProfile garnet_calcite(const ModelProfile& model, double exposure_us, Realign realign,
                                         DdrLevelFormat level, bool garnet) {
  // CALCITE's buffers hold three bytes a pixel whatever its colour flag.
  constexpr uint32_t kCalciteBytesPerPixel = 3;
  // The garnet flag decides three things together: the bytes per pixel, the FPGA reset for single
  // frames and the burst bank. For CALCITE the three bytes make 2112 x 2048 x 3 = 12976128 bytes
  // for a whole frame. The output size is taken from the model, so each size is written once.
  return {
      .model = model,
      .exposure_us = exposure_us,
      .stream_mode = 1,
      .skip_frames = 1,
      .chip_width_mm = 60.0,  // both report 60 x 60 mm, whatever their sensors
      .chip_height_mm = 60.0,
      .memory_bytes_per_pixel = garnet ? 0 : kCalciteBytesPerPixel,
      .gain_words = &garnet_gain,
      .offset_policy = {.scale = 1, .twice = true, .change_flag = false},
      .bits_policy = BitsPolicy::SixteenElseEight,
      .speed_policy = SpeedPolicy::SingleKeepsOne,
      .traffic_policy = TrafficPolicy::LogOnly,
      .level_format = level,
      .init = {.single_speed = 1, .stream_speed = 1, .stream_skip = 1, .reset_fpga_single = garnet},
      .output = {.width = model.geometry.width, .height = model.geometry.height},
      .realign = realign,
      .single = {.ddr = kDdrGarnetCalcite},
      .burst = {.present = garnet},
  };
}

// Starts at an exposure of 20 ms, against 0.2 ms for CALCITE.
constexpr LowLevelProfile kGarnet =
    garnet_calcite(kGarnetModel, 20000.0, Realign::Garnet, DdrLevelFormat::Units32, true);
constexpr LowLevelProfile kCalcite =
    garnet_calcite(kCalciteModel, 200.0, Realign::Calcite, DdrLevelFormat::Bytes3, false);

// ---- SALLOWPRO ----

constexpr auto kSallowProRanges = cooled_ranges(
    {.white_balance_min = 8.0,
     .white_balance_max = 255.0,
     .gain_max = 255.0,
     .offset_max = 870.0,
     .speed_max = 1.0,
     .exposure = kExposure50});

constexpr ReadMode kSallowProModes[] = {{"HDR MODE", 4096, 2048}, {"STD MODE", 2048, 2048}};

constexpr ModelProfile kSallowProModel =
    lowlevel_model({4058, "SALLOWPRO", 4096, 2048, 11.0, 4, 0x81}, kSallowProRanges, kSallowProModes,
                   kCommon.with(kFrameKinds).with({CAM_COLORBUFFER}));

// With realign_before_check the raw frame is re-aligned before its length is checked, and
// live_frame_hook then leaves that step out; doing it twice would scramble the pixels. With
// fpga142, register 142 is set to 1 before a single exposure's start command and once a live start
// has set up the reader, and back to 0 by StopLiveExposure.
constexpr LowLevelProfile kSallowPro{
    .model = kSallowProModel,
    .offset = 22.0,
    .stream_mode = 0,
    .skip_frames = 1,
    .gain_words = &sallowpro_gain,
    .gain_change_flag = false,
    .exposure_change_flag = false,
    .offset_policy = {.scale = 1, .twice = false, .change_flag = false},
    .bits_policy = BitsPolicy::SixteenElseEight,
    .speed_policy = SpeedPolicy::SingleSendsZero,
    .traffic_policy = TrafficPolicy::Refused,
    .ddr_switch = DdrSwitch::A9OneOnly,
    .init = {.single_a0_count = 1,
             .single_speed = 3,
             .stream_speed = 0,
             .stream_skip = 1,
             .hdr_mode_byte = true,
             .send_settings = true},
    .output = {.log_refusals = false, .region_before_shortcut = true, .other_bins_are_one = true,
               .bins_set_effective_area = true},
    .realign = Realign::SallowPro,
    .single = {.ddr = kDdrSallowPro, .fpga142 = true, .log_start_count = true},
    .live = {.three_a = false, .realign_before_check = true},
    .burst = {.present = true},
};

// ---- PINE ----

constexpr auto kPineRanges = cooled_ranges({.white_balance_min = 64.0,
                                            .white_balance_max = 255.0,
                                            .gain_max = 702.0,
                                            .offset_max = 3000.0,
                                            .speed_max = 3.0,
                                            .exposure = kExposure50});

// SALLOWPRO's list without CAM_RESERVED60, with the traffic, the filter wheel and the guide port.
constexpr ModelProfile kPineModel =
    lowlevel_model({4057, "PINE", 2496, 2080, 3.45, 4, 0x81}, kPineRanges, {},
                   kCommon.with({CONTROL_USBTRAFFIC, CONTROL_CFW, CAM_GUIDERPORT, CAM_BAYERPATTERN,
                                 CONTROL_CFWSLOTSNUM, CAM_SINGLEFRAME, CAM_COLORBUFFER}));

// A read_cue_hz of 0 means no beep after the DDR read. pine_blank_stripe runs on each single frame
// once the re-alignment step is done, and never on live frames. Switching off auto_exposure alone
// leaves focus and auto white balance to follow three_a.
constexpr LowLevelProfile kPine{
    .model = kPineModel,
    .offset = 22.0,
    .stream_mode = 0,
    .skip_frames = 1,
    .gain_words = &pine_gain,
    .gain_change_flag = false,
    .exposure_change_flag = false,
    .offset_policy = {.scale = 1, .twice = false, .change_flag = false},
    .bits_policy = BitsPolicy::SixteenElseEight,
    .speed_policy = SpeedPolicy::SingleSendsZero,
    .traffic_policy = TrafficPolicy::LowLevelA5,
    .ddr_switch = DdrSwitch::A9OneOnly,
    .level_format = DdrLevelFormat::Bytes3,
    .output = {.width = 2496, .height = 2080},
    .single = {.ddr = kDdrPine, .cue_before_start = true, .read_cue_hz = 0, .after_read = &pine_blank_stripe},
    .live = {.auto_exposure = false},
};

// ---- OSAGE ----

constexpr auto kOsageRanges = cooled_ranges({.gain_max = 339.0, .offset_max = 255.0, .speed_max = 1.0});

// No speed or traffic: the setters refuse them by capability.
constexpr ModelProfile kOsageModel = lowlevel_model(
    {4060, "OSAGE", 14304, 10748, 3.76, 0, 0x81}, kOsageRanges, {},
    CapabilitySet{CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_OFFSET,
                  CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,
                  CONTROL_COOLER, CAM_8BITMODE, CAM_16BITMODE, CONTROL_DDR, CAM_LIVEFRAME, CAM_COLORBUFFER}
        .with(kFrameKinds));

// The frame number goes into each live frame near its top-left corner.
constexpr image::TextStyle kOsageFrameNumber{
    .x = 8, .y = 12, .face = image::kHersheyComplex, .scale = 0.5, .value = 255.0};

// The chip size is exactly the output times the pixel: 14304 x 3.76 um = 53.78304 mm and 10748 x
// 3.76 um = 40.41248 mm, so a change of one needs the other. The starting offset of 255 is also
// the top of the offset range. The frame number is drawn by the live hook, after the length check;
// single frames do not get it.
constexpr LowLevelProfile kOsage{
    .model = kOsageModel,
    .exposure_us = 20000.0,
    .gain = 30.0,
    .offset = 255.0,
    .bits = 16,
    .stream_mode = 0,
    .skip_frames = 1,
    .chip_width_mm = 53.78304,
    .chip_height_mm = 40.41248,
    .gain_words = &osage_gain,
    .gain_change_flag = false,
    .offset_policy = {.scale = 16},
    .speed_policy = SpeedPolicy::Capability,
    .traffic_policy = TrafficPolicy::Refused,
    .ddr_switch = DdrSwitch::Fpga30,
    .level_format = DdrLevelFormat::Raw32,
    .init = {.single_a0_count = 1, .single_speed = 0, .stream_speed = 0, .single_skip = 0, .stream_skip = 1},
    .output = {.width = 14304, .height = 10748},
    .single = {.ddr = kDdrOsage, .read_cue_hz = 500},
    .live = {.three_a = false, .frame_number_text = &kOsageFrameNumber},
    .white_balance = WhiteBalancePolicy::ResendsExposure,
};

// Each model's class: the layer over its profile, under the name the factory makes.
template <const LowLevelProfile& Profile>
class LowLevelModel : public LowLevelBase {
 public:
  // The profile is a template argument by reference, so each model is a type of its own and
  // nothing is copied: the base refers to the constant itself.
  LowLevelModel() : LowLevelBase(Profile) {}
};

}  // namespace
}  // namespace zv

// These classes stand outside zv because the registration below names them without a namespace.
// Their template is in an unnamed namespace, so they can be defined and registered only in this
// source file.
class EPIDOTE : public zv::LowLevelModel<zv::kEpidote> {};
class FLUORITE : public zv::LowLevelModel<zv::kFluorite> {};
class GARNET : public zv::LowLevelModel<zv::kGarnet> {};
class CALCITE : public zv::LowLevelModel<zv::kCalcite> {};
class SALLOWPRO : public zv::LowLevelModel<zv::kSallowPro> {};

// PINE and OSAGE derive from LowLevelBase directly and have code elsewhere, but their constructors
// have to be here: the profiles have internal linkage and cannot be named from another source
// file.
PINE::PINE() : zv::LowLevelBase(zv::kPine) { set_bin_areas(1); }

// The body runs after the base constructor, so these two values win over whatever the base has
// set.
OSAGE::OSAGE() : zv::LowLevelBase(zv::kOsage) {
  usbtraffic = 50;
  chipoutputbits = 8;  // until InitChipRegs picks the mode's depth
}

ZORVEX_REGISTER_CAMERA(EPIDOTE)
ZORVEX_REGISTER_CAMERA(FLUORITE)
ZORVEX_REGISTER_CAMERA(GARNET)
ZORVEX_REGISTER_CAMERA(CALCITE)
ZORVEX_REGISTER_CAMERA(SALLOWPRO)
ZORVEX_REGISTER_CAMERA(PINE)

ZORVEX_REGISTER_CAMERA(OSAGE)
