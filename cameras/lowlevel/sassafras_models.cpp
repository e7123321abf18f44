// The SASSAFRAS-pattern models on SASSAFRASBASE, each a LowLevelProfile, a gain table and a
// SassafrasModel (row window, timer, start-up, bins, white balance, Bayer answer):
//   SASSAFRASC (4062, colour, gain 0 to 140) and SASSAFRASM (4063, monochrome, gain 0 to 200) on
//     one 9600 x 6422 sensor; the monochrome one answers the DDR fill level in stream mode;
//   IRONWOODC (4067) and NEEMC (4068), colour, gain 0 to 339, their dark-current register 494;
//   PAPAYA (4069) and MAGNOLIA (4070), gain 0 to 703, offset x 10, the speed sent as A1, no
//     colour controls and no dark-current register;
//   OSAGEVALE (4065), 14304 x 10748 monochrome, eight read modes, its own DDR read profile.
#include <array>
#include <optional>

#include "camera/camera_registry.h"
#include "cameras/lowlevel/sassafrasbase.h"

namespace {

namespace ll = zv::lowlevel;

// ---- ranges and capabilities ----

// The ranges every model answers, in one layout; the models differ in a few limits and in the
// values they start with.
struct SassafrasRangeLimits {
  double gain_max = 200.0;
  double offset_max = 255.0;
  double speed_max = 1.0;
  // White balance 10 is unity in gain_words, so 10 to 30 means one to three times the digital gain
  // in the WhiteBalanced layout.
  double white_balance_min = 10.0, white_balance_max = 30.0;
  std::optional<double> white_balance_start = 10.0;  // OSAGEVALE answers a range but starts none
  // Keep equal to SassafrasTravel::offset, where the start value stands again: 30 by default, 255
  // for OSAGEVALE.
  double offset_start = 30.0;
  double traffic_start = 50.0;
};

// One table for all seven models, so an entry changed here reaches each of them. The array size is
// fixed: an entry too many does not compile, but one too few leaves a default entry at the end. A
// range here does not make a control a capability: CONTROL_SPEED has a range in every model, but
// only PAPAYA and MAGNOLIA add it to their set.
constexpr std::array<zv::ControlRange, 16> sassafras_ranges(const SassafrasRangeLimits& l) {
  const double wb_min = l.white_balance_min, wb_max = l.white_balance_max;
  return {{
      {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
      {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
      {.id = CONTROL_WBRED, .min = wb_min, .max = wb_max, .step = 1.0, .initial = l.white_balance_start},
      {.id = CONTROL_WBBLUE, .min = wb_min, .max = wb_max, .step = 1.0, .initial = l.white_balance_start},
      {.id = CONTROL_WBGREEN, .min = wb_min, .max = wb_max, .step = 1.0, .initial = l.white_balance_start},
      {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
      {.id = CONTROL_GAIN, .min = 0.0, .max = l.gain_max, .step = 1.0, .initial = 30.0},
      {.id = CONTROL_OFFSET, .min = 0.0, .max = l.offset_max, .step = 1.0, .initial = l.offset_start},
      {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0, .initial = 20000.0},
      {.id = CONTROL_SPEED, .min = 0.0, .max = l.speed_max, .step = 1.0, .initial = 0.0},
      {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0, .initial = 16.0},
      {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0, .initial = l.traffic_start},
      {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
      {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
      {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
      {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
  }};
}

// Named constants, because sassafras_profile takes them as spans, which own nothing: the arrays
// have to outlive the profiles. At gain 140 in read mode 0 the digital part is 140 - 65 + 8 = 83,
// or 249 for a colour at white balance 30.
constexpr auto kSassafrasCRanges = sassafras_ranges({.gain_max = 140.0});
constexpr auto kSassafrasMRanges = sassafras_ranges({.gain_max = 200.0});
// Serves NEEMC as well, so a changed limit moves both models. At 339 the digital part is 247 past
// a knee at 100, and 282 where IRONWOODC falls back on sassafras_mode0.
constexpr auto kIronwoodRanges = sassafras_ranges({.gain_max = 339.0, .traffic_start = 0.0});
// At gain 703 the digital part is 703 - 511 + 64 = 256, four times this table's unity.
constexpr auto kPapayaRanges =
    sassafras_ranges({.gain_max = 703.0, .offset_max = 100.0, .speed_max = 3.0, .traffic_start = 0.0});
// The wide white-balance range does not reach the gain words, since kGainOsageVale uses RedOnly,
// which leaves white balance out.
constexpr auto kOsageValeRanges = sassafras_ranges({.gain_max = 339.0,
                                          .white_balance_min = 1.0,
                                          .white_balance_max = 4000.0,
                                          .white_balance_start = std::nullopt,
                                          .offset_start = 255.0});

// White balance, speed and DDR are not in this set, so each model's own set has to add those it
// offers.
constexpr zv::CapabilitySet kSassafrasShared{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA,    CONTROL_GAIN,    CONTROL_OFFSET,   CONTROL_EXPOSETIME,
    CONTROL_BITSMODE,   CONTROL_USBTRAFFIC, CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_CFW,
    CONTROL_COOLER,     CAM_8BITMODE,     CAM_16BITMODE,    CONTROL_CFWSLOTSNUM, CAM_SINGLEFRAME, CAM_LIVEFRAME,
    CAM_COLORBUFFER,    CAM_RESERVED60};
constexpr zv::CapabilitySet kSassafrasWhiteBalanceIds{CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN};
// Serves SASSAFRASM and OSAGEVALE. The white-balance ids are absent, though sassafras_ranges still
// lists ranges for them.
constexpr zv::CapabilitySet kSassafrasMono = kSassafrasShared.with({CONTROL_DDR});
// Serves IRONWOODC and NEEMC; SASSAFRASC builds its own set, which has white balance but not
// CONTROL_DDR.
constexpr zv::CapabilitySet kSassafrasColourWithDdr = kSassafrasShared.with(kSassafrasWhiteBalanceIds).with({CONTROL_DDR});
// No colour buffer: the image buffers count 2 bytes a pixel (6 where 16-bit demosaic is possible).
constexpr zv::CapabilitySet kPapayaCaps = kSassafrasShared.with({CONTROL_SPEED, CONTROL_DDR}).without({CAM_COLORBUFFER});

// ---- read modes ----

constexpr zv::ReadMode kSassafrasModes[] = {
    {.name = "PhotoGraphic DSO 16BIT", .width = 9600, .height = 6422},
    {.name = "High Gain Mode 16BIT", .width = 9600, .height = 6422},
    {.name = "Extend Fullwell Mode", .width = 9600, .height = 6422},
};
// An entry holds no number of its own, so the order has to match the gain tables: index 1 is the
// read mode for which split_gain picks ironwood_mode1.
constexpr zv::ReadMode kIronwoodModes[] = {
    {.name = "PhotoGraphic DSO", .width = 6280, .height = 4210},
    {.name = "High Gain Mode", .width = 6280, .height = 4210},
    {.name = "Extend Fullwell", .width = 6280, .height = 4210},
};
// Each sensor size gets its own array with static storage, which the profile's span can point to.
// The order matters: for NEEMC, PAPAYA and MAGNOLIA split_gain uses the read mode itself as the
// HCG flag, 0 for low gain and 1 for high.
template <uint32_t W, uint32_t H>
constexpr zv::ReadMode kGainModes[] = {
    {.name = "LOW GAIN MODE", .width = W, .height = H},
    {.name = "HIGH GAIN MODE", .width = W, .height = H},
};
// split_gain turns number n into mode n / 2 and HCG n % 2: #0 gives 0 and 0, #5 gives 2 and 1, #7
// gives 3 and 1. Eight entries are all that a 2-bit mode and one flag can tell apart.
constexpr zv::ReadMode kOsageValeModes[] = {
    {.name = "Full Frame Read Mode #0", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #1", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #2", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #3", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #4", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #5", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #6", .width = 14304, .height = 10748},
    {.name = "Full Frame Read Mode #7", .width = 14304, .height = 10748},
};

struct SassafrasSensor {
  uint32_t width, height;
  double pixel_um;
  uint32_t bayer;
};

// Fills in what the seven models have in common. The spans are passed on without copying their
// elements, so callers must hand in arrays with static storage.
constexpr zv::ModelProfile sassafras_profile(int32_t type, const char* name, SassafrasSensor sensor,
                                             std::span<const zv::ControlRange> ranges,
                                             std::span<const zv::ReadMode> modes, zv::CapabilitySet capabilities) {
  // Designated initialisers must follow the order in which the members are declared; a member left
  // out takes its default.
  return {
      .identity = {.camera_type = type, .class_name = name},
      .geometry = {.width = sensor.width, .height = sensor.height, .pixel_width_um = sensor.pixel_um,
                   .pixel_height_um = sensor.pixel_um, .bayer_pattern = sensor.bayer, .output_bits = 16},
      .controls = ranges,
      .read_modes = modes,
      .capabilities = capabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = 0x81},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

// The sensor size stands in three places that have to agree: here, in the read modes and in the
// row rules. row_window checks requests against the row rules alone.
constexpr SassafrasSensor kSassafrasSensor{9600, 6422, 3.76, 4};
constexpr zv::ModelProfile kSassafrasC = sassafras_profile(4062, "SASSAFRASC", kSassafrasSensor, kSassafrasCRanges,
                                                           kSassafrasModes, kSassafrasShared.with(kSassafrasWhiteBalanceIds));
constexpr zv::ModelProfile kSassafrasM = sassafras_profile(4063, "SASSAFRASM", {9600, 6422, 3.76, 0},
                                                           kSassafrasMRanges, kSassafrasModes, kSassafrasMono);
constexpr zv::ModelProfile kIronwoodC = sassafras_profile(4067, "IRONWOODC", {6280, 4210, 3.76, 4}, kIronwoodRanges,
                                                          kIronwoodModes, kSassafrasColourWithDdr);
constexpr zv::ModelProfile kNeemC = sassafras_profile(4068, "NEEMC", {6112, 4094, 5.96, 4}, kIronwoodRanges,
                                                      kGainModes<6112, 4094>, kSassafrasColourWithDdr);
constexpr zv::ModelProfile kPapaya = sassafras_profile(4069, "PAPAYA", {1624, 1136, 9.0, 4}, kPapayaRanges,
                                                       kGainModes<1624, 1136>, kPapayaCaps);
constexpr zv::ModelProfile kMagnolia = sassafras_profile(4070, "MAGNOLIA", {6512, 4870, 3.45, 4}, kPapayaRanges,
                                                         kGainModes<6512, 4870>, kPapayaCaps);
constexpr zv::ModelProfile kOsageVale = sassafras_profile(4065, "OSAGEVALE", {14304, 10748, 3.76, 0},
                                                          kOsageValeRanges, kOsageValeModes, kSassafrasMono);

// ---- how the settings travel ----

struct SassafrasTravel {
  bool reads_level = false;  // GetDDR reads the fill level while live (else ZORBASE's answer)
  double offset = 30.0;
  uint16_t offset_scale = 16;
  zv::SpeedPolicy speed = zv::SpeedPolicy::Capability;
  // Replaced as a whole: OSAGEVALE passes kDdrOsageVale, so a change to kDdrSassafras does not
  // reach it.
  zv::DdrReadOptions ddr = zv::kDdrSassafras;
  uint32_t read_cue_hz = 2000;
};

// Gain goes as LowLevelA4_Ex (SASSAFRASBASE's own), so no six-word mapper; the DDR single frame
// states its level in the 4-byte form.
constexpr zv::LowLevelProfile sassafras_lowlevel(const zv::ModelProfile& model, const SassafrasTravel& t) {
  // The start values repeat those in sassafras_ranges and have to stay equal to them: exposure
  // 20000, gain 30, bits 16. What varies by model comes in through SassafrasTravel; a change to
  // any other value here moves all seven models.
  return {
      .model = model,
      .exposure_us = 20000.0,
      .gain = 30.0,
      .offset = t.offset,
      .bits = 16,
      .stream_mode = 0,
      .skip_frames = 1,
      .offset_policy = {.scale = t.offset_scale},
      .bits_policy = zv::BitsPolicy::EightOrSixteenOnly,
      .speed_policy = t.speed,
      .traffic_policy = zv::TrafficPolicy::LowLevelA5,
      .ddr_switch = zv::DdrSwitch::A9NonZero,
      .reads_ddr_level = t.reads_level,
      .level_format = zv::DdrLevelFormat::Units32,
      // Single-frame mode pauses in SASSAFRASBASE's start-up steps, after FPGA 98 where it is sent.
      .init = {.single_a0_count = 1,
               .single_a0_pause_ms = 0,
               .single_speed = 0,
               .stream_speed = 0,
               .single_skip = 0,
               .stream_skip = 1},
      .single = {.ddr = t.ddr, .begin_cue_hz = 1000, .cue_before_start = true, .read_cue_hz = t.read_cue_hz},
      .live = {.three_a = false},
  };
}

// OSAGEVALE's own loop: margin 110, FPGA 98 cleared for the transfer, no head search (a frame
// without a head is no frame, after the long cue), a cancel in the fill wait returns at once, no
// date read; the capture is stopped once the frame is delivered (SASSAFRASBASE's getter), not by
// the loop. The fill counts the frame's own bytes a pixel, as GARNET's loop does.
constexpr zv::DdrReadTexts kOsageValeTexts{.function = "GetSingleFrame",
                                           .fill = "Data In DDR",
                                           .settle = "wait stable",
                                           .level_after = "DDR remain after usb read"};
// Holds only a pointer to its texts, so kOsageValeTexts needs static storage. The set reaches the
// profile's single.ddr through SassafrasTravel::ddr.
constexpr zv::DdrReadOptions kDdrOsageVale{.frames = 1,
                                           .kp1 = 1,
                                           .kp2 = 0,
                                           .ddr_unit = 2048,
                                           .frame_end = true,
                                           .level_format = zv::DdrLevelFormat::Units32,
                                           .target_margin = 110,
                                           .head_search = false,
                                           .stop_capture = false,
                                           .firmware_date = false,
                                           .quit_in_wait_returns = true,
                                           .missing_head_beep_ms = 1000,
                                           .texts = &kOsageValeTexts,
                                           .fpga98_off = true};

constexpr zv::LowLevelProfile kSassafrasCLowLevel = sassafras_lowlevel(kSassafrasC, {});
constexpr zv::LowLevelProfile kSassafrasMLowLevel = sassafras_lowlevel(kSassafrasM, {.reads_level = true});
constexpr zv::LowLevelProfile kIronwoodCLowLevel = sassafras_lowlevel(kIronwoodC, {});
constexpr zv::LowLevelProfile kNeemCLowLevel = sassafras_lowlevel(kNeemC, {});
// One constant for both profiles below, so PAPAYA and MAGNOLIA keep the same scale and speed
// policy. At scale 10 the offset limit of 100 comes to 1000.
constexpr SassafrasTravel kPapayaTravel{.offset_scale = 10, .speed = zv::SpeedPolicy::SingleSendsZero};
constexpr zv::LowLevelProfile kPapayaLowLevel = sassafras_lowlevel(kPapaya, kPapayaTravel);
constexpr zv::LowLevelProfile kMagnoliaLowLevel = sassafras_lowlevel(kMagnolia, kPapayaTravel);
// No cue after the read.
constexpr zv::LowLevelProfile kOsageValeLowLevel = sassafras_lowlevel(
    kOsageVale, {.reads_level = true, .offset = 255.0, .ddr = kDdrOsageVale, .read_cue_hz = 0});

// ---- row windows ----

constexpr ll::RowWindowRules kIronwoodRows{.width = 6280,
                                           .height = 4210,
                                           .trim_left = 24,
                                           .trim_right = 4,
                                           .trim_top = 34,
                                           .trim_bottom = 34,
                                           .overscan_columns = 10,
                                           .min_single_rows = 400,
                                           .ystart_offset = 25,
                                           .stream_roi_top = 34,
                                           .effective_rows = ll::EffectiveRows::LessBottom};
// A single frame reads 40 + 36 + 12 rows besides the image, 4182 for the full 4094; with fewer
// than 312 image rows it is raised to 400. A live frame adds the same trims but has no floor, so
// 100 image rows give 188. YSTART is made odd: first row 1 gives 1 + 59 = 60, sent as 61.
constexpr ll::RowWindowRules kNeemRows{.width = 6112,
                                       .height = 4094,
                                       .trim_left = 4,
                                       .trim_right = 38,
                                       .trim_top = 40,
                                       .trim_bottom = 36,
                                       .trim_bottom_extra = 12,
                                       .overscan_columns = 10,
                                       .min_single_rows = 400,
                                       .stream_rows = ll::StreamRows::AllTrims,
                                       .ystart_offset = 59,
                                       .stream_roi_top = 40,
                                       .effective_rows = ll::EffectiveRows::LessBottomAndExtra};
// PAPAYA and MAGNOLIA have no trims; YSTART is the first row itself and a region past the right
// edge becomes the whole width.
constexpr ll::RowWindowRules untrimmed_rows(uint32_t width, uint32_t height, ll::SingleRows single,
                                            uint32_t raised) {
  // With no trims the effective area is the whole sensor. FullWidth checks x without the bins: on
  // PAPAYA at bin 2, x 400 and width 800 pass because 1200 fits in 1624, but unbinned the region
  // ends at 2400, so row_window takes all 1624 columns and reports a width of 812.
  return {.width = width,
          .height = height,
          .overscan_columns = 10,
          .single_rows = single,
          .min_single_rows = 400,
          .raised_single_rows = raised,
          .stream_rows = ll::StreamRows::SingleForm,
          .ystart_form = ll::YStartForm::Offset,
          .wide_region = ll::WideRegion::FullWidth,
          .effective_rows = ll::EffectiveRows::LessBottomAndExtra};
}
// 401 rows are rounded up to 408, and the full 1136 is already a multiple of 8. With raised 0 a
// single frame below the floor gets 400 itself, also a multiple of 8.
constexpr ll::RowWindowRules kPapayaRows = untrimmed_rows(1624, 1136, ll::SingleRows::UpToEight, 0);
// The form yields 398, 402, 406 and so on but not 400, so the raised value has to be 402 to fit
// it: 397 image rows shape to 398, fall below the floor and become 402. The full 4870 stays 4870.
constexpr ll::RowWindowRules kMagnoliaRows = untrimmed_rows(6512, 4870, ll::SingleRows::FourPlusTwo, 402);
// Only left and top are trimmed: the full frame reads 10748 + 92 = 10840 rows, and at bin 2 the
// effective area is 7123 x 5328. Its start column is divided by the bin (58 becomes 29), but its
// start row stays 92. Without overscan_columns the overscan area is all zeros. Skipping the
// overscan would push a full-width region 58 columns past the edge; FullWidth puts it back at
// column 0.
constexpr ll::RowWindowRules kOsageValeRows{.width = 14304,
                                            .height = 10748,
                                            .trim_left = 58,
                                            .trim_top = 92,
                                            .min_single_rows = 300,
                                            .ystart_form = ll::YStartForm::Offset,
                                            .ystart_offset = 81,
                                            .stream_roi_top = 92,
                                            .wide_region = ll::WideRegion::FullWidth,
                                            .effective_start_y = 92};

// ---- the models' differences ----

constexpr ll::SassafrasInit kSassafrasExposureInit{.five_second_exposure = true};
// Sets fpga98_off besides the five-second exposure, the one flag that kSassafrasExposureInit sets
// for IRONWOODC and NEEMC.
constexpr ll::SassafrasModel kSassafrasCModel{.rows = ll::kSassafrasRows,
                                              .timer = ll::kTimerSassafras,
                                              .init = {.fpga98_off = true, .five_second_exposure = true}};
// Reuses SASSAFRASC's init, so a change to that start-up reaches both models.
constexpr ll::SassafrasModel kSassafrasMModel{.rows = ll::kSassafrasRows,
                                              .timer = ll::kTimerSassafras,
                                              .init = kSassafrasCModel.init,
                                              .white_balance = ll::SassafrasWhiteBalance::None};
constexpr ll::SassafrasModel kIronwoodCModel{
    .rows = kIronwoodRows, .timer = ll::kTimerIronwoodC, .log_class = "IRONWOODC", .init = kSassafrasExposureInit};
constexpr ll::SassafrasModel kNeemCModel{
    .rows = kNeemRows, .timer = ll::kTimerNeemC, .log_class = "NEEMC", .init = kSassafrasExposureInit};
// No init is given, so the start-up flags keep their defaults, as they do for MAGNOLIA and
// OSAGEVALE.
constexpr ll::SassafrasModel kPapayaModel{
    .rows = kPapayaRows, .timer = ll::kTimerPapaya, .log_class = "PAPAYA", .bayer_refused = true};
constexpr ll::SassafrasModel kMagnoliaModel{
    .rows = kMagnoliaRows, .timer = ll::kTimerMagnolia, .log_class = "MAGNOLIA", .bayer_refused = true};
// The one model here that sets bins. Its white balance cannot alter the gain words, which RedOnly
// builds without it.
constexpr ll::SassafrasModel kOsageValeModel{.rows = kOsageValeRows,
                                             .timer = ll::kTimerOsageVale,
                                             .log_class = "OSAGEVALE",
                                             .bins = ll::SassafrasBins::BinsOnly,
                                             .white_balance = ll::SassafrasWhiteBalance::ResendExposure};

}  // namespace

// Like the six classes after it, this one only hands three constants to SASSAFRASBASE and adds no
// state, so a model is changed in the tables above. The constants are constexpr with static
// storage: they are ready before any dynamic initialisation and last as long as the program.
class SASSAFRASC : public SASSAFRASBASE {
 public:
  SASSAFRASC() : SASSAFRASBASE(kSassafrasCLowLevel, ll::kGainSassafrasC, kSassafrasCModel) {}
};
class SASSAFRASM : public SASSAFRASBASE {
 public:
  SASSAFRASM() : SASSAFRASBASE(kSassafrasMLowLevel, ll::kGainSassafrasM, kSassafrasMModel) {}
};
class IRONWOODC : public SASSAFRASBASE {
 public:
  IRONWOODC() : SASSAFRASBASE(kIronwoodCLowLevel, ll::kGainIronwoodC, kIronwoodCModel) {}
};
class NEEMC : public SASSAFRASBASE {
 public:
  NEEMC() : SASSAFRASBASE(kNeemCLowLevel, ll::kGainNeemC, kNeemCModel) {}
};
class PAPAYA : public SASSAFRASBASE {
 public:
  PAPAYA() : SASSAFRASBASE(kPapayaLowLevel, ll::kGainPapaya, kPapayaModel) {}
};
// Takes PAPAYA's gain table, so a change to kGainPapaya affects both.
class MAGNOLIA : public SASSAFRASBASE {
 public:
  MAGNOLIA() : SASSAFRASBASE(kMagnoliaLowLevel, ll::kGainPapaya, kMagnoliaModel) {}
};
class OSAGEVALE : public SASSAFRASBASE {
 public:
  OSAGEVALE() : SASSAFRASBASE(kOsageValeLowLevel, ll::kGainOsageVale, kOsageValeModel) {}
};

// These lines come after the definitions because each names its class; every class above has its
// line here.
ZORVEX_REGISTER_CAMERA(SASSAFRASC)
ZORVEX_REGISTER_CAMERA(SASSAFRASM)
ZORVEX_REGISTER_CAMERA(IRONWOODC)
ZORVEX_REGISTER_CAMERA(NEEMC)
ZORVEX_REGISTER_CAMERA(PAPAYA)
ZORVEX_REGISTER_CAMERA(MAGNOLIA)
ZORVEX_REGISTER_CAMERA(OSAGEVALE)
