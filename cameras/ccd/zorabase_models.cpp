// The A-series models: COREGYPSUM (890), PLUM (899), TEAKA (900), KYANITEA (901), POPLAR (902),
// BERYLA (903), LAZULIA (906), QUINCE (907), TAMARACKA (916) and IOLITEA (930) on ZORABASE. Each is
// a ModelProfile, an AseriesProfile and a thin named class; the differences between them are these
// constants (their bin-mode rows and strips are in ccd_modes).
#include "camera/camera_registry.h"
#include "cameras/ccd/zorabase.h"

namespace zv::ccd {
namespace {

// One table serves all ten models through aseries_model, so a changed limit here changes every
// A-series camera. The CONTROL_CFWSLOTSNUM maximum of 9 equals the largest cfw_slots below; a
// profile with a bigger wheel needs that row raised as well.
constexpr ControlRange kAseriesRanges[] = {
    {.id = CONTROL_GAIN, .min = 0.0, .max = 63.0, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1000.0, .max = 3.6e9, .step = 1000.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0},
    {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_CFWSLOTSNUM, .min = 0.0, .max = 9.0, .step = 1.0},
};

// Every control with a row in kAseriesRanges is claimed here too, so a new row needs its entry in
// this set. The reverse does not hold: CONTROL_CFW, CONTROL_BITSMODE and the CAM_ entries are
// claimed without a range.
constexpr CapabilitySet kAseriesControls{
    CONTROL_GAIN,    CONTROL_OFFSET,  CONTROL_EXPOSETIME, CONTROL_SPEED,         CONTROL_BITSMODE,
    CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,  CONTROL_CFW,           CONTROL_COOLER,
    CAM_SHUTTER,     CAM_TRIGER,      CAM_16BITMODE,      CONTROL_IGNOREOVERSCAN, CONTROL_CFWSLOTSNUM,
    CAM_SINGLEFRAME};

// One pitch fills both pixel sizes, so a model with oblong pixels cannot be built with this
// helper. The bins name no 3x3 mode.
constexpr ModelProfile aseries_model(int32_t type, const char* name, uint32_t width, uint32_t height,
                                     double pixel_um) {
  return {.identity = {.camera_type = type, .class_name = name},
          .geometry = {.width = width,
                       .height = height,
                       .pixel_width_um = pixel_um,
                       .pixel_height_um = pixel_um,
                       .output_bits = 16},
          .controls = kAseriesRanges,
          .capabilities = kAseriesControls,
          .bins = {.bin1 = true, .bin2 = true, .bin4 = true},
          .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64},
          .flags = {.cooled = true}};
}

// Same pixel counts and pitch as TEAKA; what sets the two models apart is in their AseriesProfile.
constexpr ModelProfile kCoregypsumModel = aseries_model(890, "COREGYPSUM", 3584, 2576, 5.4);
constexpr ModelProfile kPlumModel = aseries_model(899, "PLUM", 5120, 3332, 5.5);
constexpr ModelProfile kTeakAModel = aseries_model(900, "TEAKA", 3584, 2576, 5.4);
// The size in mm in kKyaniteA is not this width times this pitch: 5120 x 6 um would give 30.72 mm,
// while the profile states 27. Changing one does not call for changing the other.
constexpr ModelProfile kKyaniteAModel = aseries_model(901, "KYANITEA", 5120, 3696, 6);
constexpr ModelProfile kPoplarModel = aseries_model(902, "POPLAR", 5120, 3332, 7.4);
constexpr ModelProfile kBerylAModel = aseries_model(903, "BERYLA", 3584, 2720, 5.4);
constexpr ModelProfile kLazuliAModel = aseries_model(906, "LAZULIA", 4192, 4096, 9);
constexpr ModelProfile kQuinceModel = aseries_model(907, "QUINCE", 6656, 4452, 5.5);
constexpr ModelProfile kTamarackAModel = aseries_model(916, "TAMARACKA", 3072, 2240, 4.54);
constexpr ModelProfile kIoliteAModel = aseries_model(930, "IOLITEA", 3140, 3096, 12);

// The only model on UnchangedBins::kAsAsked: asking (3, 3) while the bins stand at (2, 2) counts
// as a change here, where the other models turn it into (2, 2) first and may find nothing to do.
// The quirks not named keep their defaults, so an unchanged request is still logged.
constexpr AseriesProfile kCoregypsum{
    .model = kCoregypsumModel,
    .geometry = Model::kCoregypsum,
    .chip_width = 17.96,
    .chip_height = 13.52,
    .usbspeed = 0,
    .cooler = AseriesCooler::kHost,
    .wheel = AseriesWheel::kNumber,
    .cfw_slots = 9,
    .quirks = {.unchanged = UnchangedBins::kAsAsked, .sets_reg32 = false, .output_width_at_4x4 = true},
    .constructed_effective = Area{40, 40, 3336, 2496}};
// With no constructed areas, the effective and overscan areas come from the 1x1 mode. The chip
// size is pixels times pitch: 5120 x 5.5 um = 28.16 mm and 3332 x 5.5 um = 18.326 mm. Because
// wheel is kNumber, SendOrder2CFW takes its number branch.
constexpr AseriesProfile kPlum{.model = kPlumModel,
                               .geometry = Model::kPlum,
                               .chip_width = 28.16,
                               .chip_height = 18.326,
                               .wheel = AseriesWheel::kNumber,
                               .cfw_slots = 9};
// Cooler, wheel, slots, window and quirks are left to the AseriesProfile defaults: firmware
// cooling that forgets the target on a manual PWM, character orders and 7 slots. A changed default
// therefore changes this model.
constexpr AseriesProfile kTeakA{.model = kTeakAModel,
                                .geometry = Model::kTeakA,
                                .chip_width = 19.3536,
                                .chip_height = 13.9104,
                                .constructed_effective = Area{37, 32, 3336, 2496}};
// The null unchanged_log makes a bin-mode request that changes nothing silent, and Reg32 is left
// alone when a mode is programmed.
constexpr AseriesProfile kKyaniteA{.model = kKyaniteAModel,
                                   .geometry = Model::kKyaniteA,
                                   .chip_width = 27,
                                   .chip_height = 21.6,
                                   .quirks = {.unchanged_log = nullptr, .sets_reg32 = false},
                                   .constructed_effective = Area{72, 40, 4520, 3616}};
// The only model on kFromEffective: its window adds no 24 extra lines and counts y from the top of
// the effective area, so the row given in constructed_effective, 35, matters for placing the
// window. The overscan begins at column 5020, right of the effective area's end at 53 + 4896 =
// 4949.
constexpr AseriesProfile kPoplar{.model = kPoplarModel,
                                 .geometry = Model::kPoplar,
                                 .chip_width = 37.888,
                                 .chip_height = 24.6568,
                                 .cooler = AseriesCooler::kHost,
                                 .wheel = AseriesWheel::kNumber,
                                 .cfw_slots = 9,
                                 .window = AseriesWindow::kFromEffective,
                                 .quirks = {.sets_reg32 = false},
                                 .constructed_effective = Area{53, 35, 4896, 3264},
                                 .constructed_overscan = Area{5020, 25, 60, 3200}};
// The only model that sets Reg46. Since sets_reg32 keeps its default, programming a mode writes
// Reg32 = 1 and Reg46 = 30 together. It has 8 slots but leaves wheel at kCharacter: the slot count
// does not choose the form of the order.
constexpr AseriesProfile kBerylA{.model = kBerylAModel,
                                 .geometry = Model::kBerylA,
                                 .chip_width = 19.3536,
                                 .chip_height = 14.688,
                                 .usbspeed = 0,
                                 .cooler = AseriesCooler::kFirmwareRead,
                                 .cfw_slots = 8,
                                 .quirks = {.reg46 = 30, .output_width_at_4x4 = true},
                                 .constructed_effective = Area{40, 26, 3336, 2496}};
// Only cooler departs from the defaults among the behaviour fields; wheel, window and quirks are
// the family's.
constexpr AseriesProfile kLazuliA{.model = kLazuliAModel,
                                  .geometry = Model::kLazuliA,
                                  .chip_width = 37.728,
                                  .chip_height = 36.864,
                                  .cooler = AseriesCooler::kFirmwareRead,
                                  .constructed_effective = Area{50, 25, 4120, 4110},
                                  .constructed_overscan = Area{26, 30, 10, 4000}};
// Only the overscan is constructed, so the effective area still comes from the 1x1 mode; the two
// optionals are independent of each other.
constexpr AseriesProfile kQuince{.model = kQuinceModel,
                                 .geometry = Model::kQuince,
                                 .chip_width = 36.608,
                                 .chip_height = 24.486,
                                 .wheel = AseriesWheel::kNumber,
                                 .cfw_slots = 9,
                                 .constructed_overscan = Area{22, 16, 46, 4370}};
// The only model on kBinnedSkips: the window is the family's, but the skips are counted in binned
// lines, so the same skip value spans more sensor lines as the vertical bin grows.
constexpr AseriesProfile kTamarackA{.model = kTamarackAModel,
                                    .geometry = Model::kTamarackA,
                                    .chip_width = 13.94688,
                                    .chip_height = 10.1696,
                                    .cooler = AseriesCooler::kFirmwareRead,
                                    .cfw_slots = 8,
                                    .window = AseriesWindow::kBinnedSkips,
                                    .constructed_effective = Area{50, 1, 2752, 2136},
                                    .constructed_overscan = Area{2960, 4, 40, 2136}};
// The only model with overscan_3x3. A (3, 3) request is read as 2x2 and resized by the host, and
// for that case this model reports the area given here in place of its ordinary 2x2 overscan.
constexpr AseriesProfile kIoliteA{.model = kIoliteAModel,
                                  .geometry = Model::kIoliteA,
                                  .chip_width = 37.68,
                                  .chip_height = 37.152,
                                  .cooler = AseriesCooler::kFirmwareRead,
                                  .constructed_effective = Area{60, 25, 3056, 3056},
                                  .constructed_overscan = Area{26, 20, 10, 3072},
                                  .overscan_3x3 = Area{11, 10, 5, 900}};

}  // namespace
}  // namespace zv::ccd

// The profiles stay in zv::ccd while the classes are defined at global scope, so the macro adds
// the qualifier and callers pass the bare constant. AseriesProfile holds its ModelProfile by
// reference, which is why both constants live at namespace scope.
#define ZORVEX_ASERIES_CLASS(Class, Profile)             \
  class Class : public ZORABASE {                        \
   public:                                               \
    Class() : ZORABASE(zv::ccd::Profile) {}              \
  };                                                     \
  ZORVEX_REGISTER_CAMERA(Class)

// Class name, profile constant and the name string in the ModelProfile are paired by hand, so a
// new model needs all three written alike and a line in this list.
ZORVEX_ASERIES_CLASS(COREGYPSUM, kCoregypsum)
ZORVEX_ASERIES_CLASS(PLUM, kPlum)
ZORVEX_ASERIES_CLASS(TEAKA, kTeakA)
ZORVEX_ASERIES_CLASS(KYANITEA, kKyaniteA)
ZORVEX_ASERIES_CLASS(POPLAR, kPoplar)
ZORVEX_ASERIES_CLASS(BERYLA, kBerylA)
ZORVEX_ASERIES_CLASS(LAZULIA, kLazuliA)
ZORVEX_ASERIES_CLASS(QUINCE, kQuince)
ZORVEX_ASERIES_CLASS(TAMARACKA, kTamarackA)
ZORVEX_ASERIES_CLASS(IOLITEA, kIoliteA)
