// The CCD classes without USB input or output: HELIOAGATEG (9001), HALITEG (9004), JADEG (9008),
// BERYLG (9010), SPRUCEGX (9011) and SUMACGX (9013), and HELIODOLOMITE (908, whose own slots are in
// heliodolomite.cpp). Each is a ModelProfile, a SkeletonProfile and a thin named class.
#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "cameras/ccd/heliodolomite.h"
#include "cameras/ccd/skeleton_ccd.h"
#include "platform/log_level.h"

namespace zv::ccd {
namespace {

// In microseconds, from 1 ms to one hour in whole milliseconds, so the smallest value is stored as
// 1 by a millisecond class.
constexpr ControlRange kSkeletonExposure{.id = CONTROL_EXPOSETIME, .min = 1000.0, .max = 3.6e9, .step = 1000.0};
constexpr ControlRange kSkeletonManualPwm{.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0};
constexpr ControlRange kSkeletonCoolPwm{.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0};
constexpr ControlRange kSkeletonCoolTemp{.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5};
constexpr ControlRange kSkeletonCooler{.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5};

// The gain ranges differ only in their upper end; all start at 0 and move in whole steps.
constexpr ControlRange skeleton_gain(double max) { return {.id = CONTROL_GAIN, .min = 0.0, .max = max, .step = 1.0}; }

// Ranges and capabilities are separate lists: adding a control to one does not add it to the
// other.
constexpr ControlRange kHelioAgateRanges[] = {skeleton_gain(511), kSkeletonExposure, kSkeletonManualPwm};
constexpr ControlRange kHelioDolomiteRanges[] = {skeleton_gain(19), kSkeletonExposure};
constexpr ControlRange kHaliteRanges[] = {skeleton_gain(100), kSkeletonExposure, kSkeletonCoolTemp, kSkeletonCooler,
                                          kSkeletonCoolPwm, kSkeletonManualPwm};
constexpr ControlRange kSpruceRanges[] = {skeleton_gain(510), kSkeletonExposure, kSkeletonCoolTemp, kSkeletonCooler,
                                          kSkeletonCoolPwm, kSkeletonManualPwm};
// JADEG's and BERYLG's.
constexpr ControlRange kJadeBerylRanges[] = {skeleton_gain(510), kSkeletonExposure, kSkeletonManualPwm};
// SUMACGX's cooling temperature takes the PWM's range.
constexpr ControlRange kSumacRanges[] = {skeleton_gain(511), kSkeletonExposure,
                                         {.id = CONTROL_COOLTEMP, .min = 0.0, .max = 255.0, .step = 1.0},
                                         kSkeletonManualPwm, kSkeletonCooler};

// Every model starts from this set. with() yields a new set and leaves this constant as it is, so
// the models can extend it independently.
constexpr CapabilitySet kSkeletonBasics{CONTROL_GAIN, CONTROL_EXPOSETIME, CAM_SINGLEFRAME};
constexpr CapabilitySet kSkeletonCooling{CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_COOLER};
constexpr BinModes kSkeletonThreeBins{.bin1 = true, .bin2 = true, .bin4 = true};

// Filled by position in the model constants below, so the order of the fields matters. pixel_um is
// the edge of a square pixel and may be left out; only SUMACGX gives its own.
struct SkeletonIdentity {
  int32_t type;
  const char* name;
  uint32_t width, height;
  double pixel_um = 5.4;
};

// A span does not own its elements, so the ranges must come from an array that lives as long as
// the profile, as the namespace-scope arrays above do. The one pixel size fills both width and
// height.
constexpr ModelProfile skeleton_model(const SkeletonIdentity& m, std::span<const ControlRange> ranges,
                                      CapabilitySet capabilities, BinModes bins = kSkeletonThreeBins) {
  return {.identity = {.camera_type = m.type, .class_name = m.name},
          .geometry = {.width = m.width, .height = m.height, .pixel_width_um = m.pixel_um, .pixel_height_um = m.pixel_um},
          .controls = ranges,
          .capabilities = capabilities,
          .bins = bins};
}

// It takes CONTROL_COOLER alone from the cooling group, so kSkeletonCooling is not used here.
constexpr ModelProfile kHelioAgateModel = skeleton_model(
    {9001, "HELIOAGATEG", 3584, 2574}, kHelioAgateRanges,
    kSkeletonBasics.with({CONTROL_CFW, CONTROL_COOLER, CAM_SHUTTER, CAM_TRIGER, CONTROL_CFWSLOTSNUM}));
// BinModes{} replaces the default of 1, 2 and 4, and its SkeletonProfile has no bin rows either.
constexpr ModelProfile kHelioDolomiteModel =
    skeleton_model({908, "HELIODOLOMITE", 4928, 3264}, kHelioDolomiteRanges, kSkeletonBasics, BinModes{});
constexpr ModelProfile kHaliteModel =
    skeleton_model({9004, "HALITEG", 3378, 2560}, kHaliteRanges,
                   kSkeletonBasics.with(kSkeletonCooling).with({CAM_SHUTTER, CAM_TRIGER, CAM_COLORBUFFER}));
constexpr ModelProfile kJadeGModel =
    skeleton_model({9008, "JADEG", 4960, 3328}, kJadeBerylRanges, kSkeletonBasics.with({CAM_TRIGER}));
constexpr ModelProfile kBerylGModel = skeleton_model({9010, "BERYLG", 3584, 2728}, kJadeBerylRanges,
                                                     kSkeletonBasics.with({CAM_TRIGER, CAM_COLORBUFFER}));
constexpr ModelProfile kSpruceModel =
    skeleton_model({9011, "SPRUCEGX", 1280, 1024}, kSpruceRanges,
                   kSkeletonBasics.with(kSkeletonCooling).with({CAM_TRIGER, CAM_COLORBUFFER}));
constexpr ModelProfile kSumacModel = skeleton_model({9013, "SUMACGX", 8400, 6220, 6.0}, kSumacRanges,
                                                    kSkeletonBasics.with(kSkeletonCooling).with({CAM_TRIGER}));

// The bin rows. A row without psize or image keeps them.
constexpr Area kFineEffective{30, 12, 1000, 1000}, kFineOverscan{1000, 11, 30, 1000};
// These areas are shared by several models, so a change here moves the areas of each row that
// names them.
constexpr Area kPairEffective{20, 20, 1000, 1000}, kPairOverscan{1000, 15, 20, 1000};
constexpr Area kCoarseEffective{16, 11, 600, 600}, kCoarseOverscan{600, 7, 5, 600};

// HELIOAGATEG's 2x2 and coarse rows serve SUMACGX too.
constexpr SkeletonBinRow kHelioAgate2x2{2, 2, 7168, 1792, 1287, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}};
// Request 0 makes this the answer to whatever has no row of its own. The image is the 3584 x 2574
// one over four, 896 x 644 with the height of 643.5 taken up, and psize drops from 7168 to 1024.
constexpr SkeletonBinRow kHelioAgateCoarse{0, 4, 1024, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}};
// Each row reads request, bin, psize, width, height, effective area, overscan area.
constexpr SkeletonBinRow kHelioAgateBins[] = {
    {1, 1, 7168, 3584, 2574, {40, 40, 3336, 2496}, {3486, 30, 30, 2450}}, kHelioAgate2x2, kHelioAgateCoarse};
// Only the 1x1 row carries this model's own image size. The two shared rows set 1792 x 1287 and
// 896 x 644, and they also set psize, which the 1x1 row leaves alone.
constexpr SkeletonBinRow kSumacBins[] = {
    {1, 1, std::nullopt, 8400, 6220, {40, 40, 3336, 2496}, kFineOverscan}, kHelioAgate2x2, kHelioAgateCoarse};
// The images are 3392 x 2560 divided by 1, 2 and 4: 1696 x 1280 and 848 x 640 for the binned rows.
constexpr SkeletonBinRow kHaliteBins[] = {{1, 1, 7168, 3392, 2560, kFineEffective, kFineOverscan},
                                          {2, 2, 7168, 1696, 1280, kPairEffective, kPairOverscan},
                                          {0, 4, 1024, 848, 640, kCoarseEffective, kCoarseOverscan}};
// The three empty values have to be written out because the rows are filled by position and the
// areas come after them.
constexpr SkeletonBinRow kKeptFine{1, 1, std::nullopt, std::nullopt, std::nullopt, kFineEffective, kFineOverscan};
constexpr SkeletonBinRow kKeptPair{2, 2, std::nullopt, std::nullopt, std::nullopt, kPairEffective, kPairOverscan};
// 4x4 has a row of its own here, so the fallback can lead elsewhere: 3x3 or 2x1 sets bin 8, with
// the same psize and areas as bin 4. Bin 8 is not among the modes the model declares.
constexpr SkeletonBinRow kJadeGBins[] = {
    kKeptFine, kKeptPair, {4, 4, 1024, std::nullopt, std::nullopt, kCoarseEffective, kCoarseOverscan},
    {0, 8, 1024, std::nullopt, std::nullopt, kCoarseEffective, kCoarseOverscan}};
// BERYLG's and SPRUCEGX's.
constexpr SkeletonBinRow kBerylSpruceBins[] = {
    kKeptFine, kKeptPair, {0, 4, 1024, std::nullopt, std::nullopt, kCoarseEffective, kCoarseOverscan}};

// Used by each model except SUMACGX, which gives its own size.
constexpr double kSkeletonChipWidth = 17.96, kSkeletonChipHeight = 13.52;

// Both cooler calls are answered by the stubs and the temperature reads 0, so a target given to
// AutoTempControl is stored without acting on anything. Speed and exposure unit stay at their
// defaults: 0 or 1, and milliseconds.
constexpr SkeletonProfile kHelioAgate{.model = kHelioAgateModel,
                                      .chip_width_mm = kSkeletonChipWidth,
                                      .chip_height_mm = kSkeletonChipHeight,
                                      .cooler = SkeletonCooler::kPwmAndTargetStubs,
                                      .bins = kHelioAgateBins,
                                      .cool_temp_stub = true,
                                      .quiet_getters = true,
                                      .live_answer = -1};
// The ignored speed setter leaves usbspeed at its starting 1, and the base constructor does not
// touch totalp and readp for this model.
constexpr SkeletonProfile kHelioDolomite{.model = kHelioDolomiteModel,
                                         .chip_width_mm = kSkeletonChipWidth,
                                         .chip_height_mm = kSkeletonChipHeight,
                                         .bits = 8,
                                         .speed = SkeletonSpeed::kIgnored,
                                         .quiet_getters = true,
                                         .live_answer = -1,
                                         .counts_progress_done = false};
// No cooler stub is chosen, so PWM and target calls go to ZORBASE, while the temperature is still
// answered with 0. Live calls answer 0, the default.
constexpr SkeletonProfile kHalite{.model = kHaliteModel,
                                  .chip_width_mm = kSkeletonChipWidth,
                                  .chip_height_mm = kSkeletonChipHeight,
                                  .speed = SkeletonSpeed::kUpToTwo,
                                  .bins = kHaliteBins,
                                  .cool_temp_stub = true,
                                  .quiet_getters = true,
                                  .bayer_answer = 3};
// Everything but the chip size and the bin rows is a default, so its getters, cooler calls and
// Bayer answer are ZORBASE's.
constexpr SkeletonProfile kJadeG{.model = kJadeGModel,
                                 .chip_width_mm = kSkeletonChipWidth,
                                 .chip_height_mm = kSkeletonChipHeight,
                                 .bins = kJadeGBins};
// BERYLG and SPRUCEGX differ only in their model.
constexpr SkeletonProfile beryl_spruce(const ModelProfile& model) {
  // The profile keeps a reference to the model, so the argument must be a lasting object; a
  // temporary would leave it dangling.
  return {.model = model,
          .chip_width_mm = kSkeletonChipWidth,
          .chip_height_mm = kSkeletonChipHeight,
          .speed = SkeletonSpeed::kUpToTwo,
          .cooler = SkeletonCooler::kPwmAndTargetStubs,
          .bins = kBerylSpruceBins,
          .bayer_from_member = true};
}
constexpr SkeletonProfile kBerylG = beryl_spruce(kBerylGModel);
constexpr SkeletonProfile kSpruce = beryl_spruce(kSpruceModel);
// The only microsecond profile: camtime holds the value exactly as the setter gets it.
// SetChipCoolPWM is a stub, but AutoTempControl remains ZORBASE's.
constexpr SkeletonProfile kSumac{.model = kSumacModel,
                                 .chip_width_mm = 49.1,
                                 .chip_height_mm = 36.8,
                                 .exposure_unit = ExposureUnit::kMicroseconds,
                                 .cooler = SkeletonCooler::kPwmStub,
                                 .bins = kSumacBins,
                                 .cool_temp_stub = true,
                                 .quiet_getters = true,
                                 .live_answer = -1};

}  // namespace

// The constant has internal linkage, so this is how another source file reaches it. Being
// constexpr it is set up before any dynamic initialisation, and the reference stays valid for the
// whole run.
const SkeletonProfile& heliodolomite_profile() { return kHelioDolomite; }

}  // namespace zv::ccd

// Profile is the bare name of a constant above; the macro puts zv::ccd:: in front, which also
// finds names in the unnamed namespace of this file. The class lands in the global namespace and
// is registered right after its definition.
#define ZORVEX_SKELETON_CCD_CLASS(Class, Profile)                  \
  class Class : public zv::ccd::SkeletonCcd {                      \
   public:                                                         \
    Class() : zv::ccd::SkeletonCcd(zv::ccd::Profile) {}            \
  };                                                               \
  ZORVEX_REGISTER_CAMERA(Class)

// These four add no behaviour of their own, so their differences lie wholly in the profiles.
ZORVEX_SKELETON_CCD_CLASS(HALITEG, kHalite)
ZORVEX_SKELETON_CCD_CLASS(JADEG, kJadeG)
ZORVEX_SKELETON_CCD_CLASS(BERYLG, kBerylG)
ZORVEX_SKELETON_CCD_CLASS(SPRUCEGX, kSpruce)

// Its wheel orders are taken and go nowhere.
class HELIOAGATEG : public zv::ccd::SkeletonCcd {
 public:
  // Written out instead of using the macro because it overrides a slot.
  HELIOAGATEG() : zv::ccd::SkeletonCcd(zv::ccd::kHelioAgate) {}
  // The order text and its length are not looked at, so any order answers 0.
  int32_t SendOrder2CFW(uint64_t, char*, uint32_t) override { return 0; }
};
ZORVEX_REGISTER_CAMERA(HELIOAGATEG)

class SUMACGX : public zv::ccd::SkeletonCcd {
 public:
  SUMACGX() : zv::ccd::SkeletonCcd(zv::ccd::kSumac) {}
  int32_t SetChipGain(uint64_t handle, double gain) override {
    // Only the logged number is narrowed to 16 bits: a gain of 70000 would be shown as 4464. The
    // setter below gets the original double.
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|SUMACGX|SetChipGain| gainv= %d", static_cast<int>(static_cast<uint16_t>(zv::saturate_to<int64_t>(gain))));
    return SkeletonCcd::SetChipGain(handle, gain);
  }
  // It reports the full frame's size and reads none: the read is refused, as the others' are.
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|SUMACGX|GetSingleFrame| GetSingleFrame");
    // The log line is all this override adds; the base leaves the buffer and the size outputs
    // untouched.
    return SkeletonCcd::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  }
};
ZORVEX_REGISTER_CAMERA(SUMACGX)

ZORVEX_REGISTER_CAMERA(HELIODOLOMITE)
