/*
 * Works out which values a CCD camera must store when its binning, window or focus strip changes,
 * without touching the hardware. Constant tables, indexed by model and then by bin mode, hold the
 * geometry, and each model's policies say how much of a row applies. The bin call turns bins into
 * a row plus flags that tell the caller which members to write. The window calls then take those
 * members back as a ChipState, so the bins and image size must be stored before a window is
 * checked. The focus strip helpers stand apart and need only a focus row or a frame time. Nothing
 * here keeps state between calls.
 */
#include "cameras/ccd/ccd_modes.h"

#include <algorithm>
#include <utility>

namespace zv::ccd {
namespace {

// Arguments follow the field order of ModeRow, and nearly all are plain integers, so two swapped
// sizes still compile. In each table the rows stand in BinMode order, 1x1, 2x2, 4x4 and then 3x3,
// because the enumerator's value is the array index.
constexpr ModeRow row(uint8_t hbin, uint8_t vbin, uint32_t line, uint32_t vertical, uint32_t extra,
                      uint32_t psize, uint32_t w, uint32_t h, std::optional<Area> effective,
                      std::optional<Area> overscan) {
  return ModeRow{hbin, vbin, line, vertical, extra, psize, w, h, effective, overscan};
}

// Stands for three kinds of absence: an area the model never writes, a bin mode it lacks, and a
// model without a short strip. Code that reads a table has to test each optional before using it.
constexpr std::nullopt_t kNone = std::nullopt;

// OSIER's 2x2 effective height (70) and VIEWBALSAP's 1x1 overscan height (2208) are reported as
// the firmware's tables have them.
constexpr ModelGeometry kOsier{
    .modes = {row(1, 1, 2048, 1500, 0, 3072000, 2048, 1500, Area{50, 18, 1940, 1460},
                  Area{2000, 30, 20, 1400}),
              row(2, 2, 1024, 750, 0, 768000, 1024, 750, Area{30, 10, 970, 70}, Area{1010, 15, 10, 700}),
              row(2, 4, 1024, 375, 0, 384000, 512, 375, Area{14, 6, 480, 360}, Area{500, 7, 8, 350})},
    .bin_policy = BinPolicy::kBinsOnly,
    .resolution_policy = ResolutionPolicy::kRoutine};

// Here psize is twice the readout's pixel count, for example 2856 x 2240 x 2 = 12794880 at 1x1.
// The 4x4 line is 1536, longer than the 1428 of 2x2, so it can't be derived from the other rows.
constexpr ModelGeometry kPear{
    .modes = {row(1, 1, 2856, 2240, 0, 12794880, 2856, 2240, Area{50, 19, 2758, 2208},
                  Area{17, 19, 20, 2208}),
              row(2, 2, 1428, 1120, 0, 3198720, 1428, 1120, Area{28, 10, 1380, 1104}, Area{10, 10, 10, 1104}),
              row(2, 4, 1536, 560, 0, 1720320, 768, 560, Area{14, 5, 690, 552}, Area{1, 5, 10, 552})},
    .bin_policy = BinPolicy::kBinsOnly,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .shifts_region = true};

// The bin call leaves VericalSize alone unless it is still 0, so the line count normally changes
// only with the next resolution call, through chip_output_size. That is why this model has a
// policy of its own for both calls.
constexpr ModelGeometry kHazell{
    .modes = {row(1, 1, 3328, 2030, 1200, 26624, 3328, 2030, Area{60, 4, 3040, 2024},
                  Area{3160, 30, 100, 1950}),
              row(2, 2, 1664, 1015, 1120, 26624, 1664, 1015, Area{34, 2, 1520, 1012},
                  Area{1590, 15, 50, 925}),
              row(2, 4, 1664, 508, 0, 26624, 832, 508, Area{17, 1, 760, 506}, Area{790, 7, 25, 480})},
    .bin_policy = BinPolicy::kHazell,
    .resolution_policy = ResolutionPolicy::kHazell,
    .shifts_region = true};

// HBIN stays 1 and the line stays 2816 in every mode, while the image narrows to 1408 and 704, so
// a line holds more pixels than an image row once binned. The readout also has more lines than the
// image, 3964 against 3940 at 1x1. The two sizes must not be used for each other.
constexpr ModelGeometry kJuniper{
    .modes = {row(1, 1, 2816, 3964, 1050, 28160, 2816, 3940, Area{36, 28, 2616, 3900},
                  Area{2700, 100, 30, 3800}),
              row(1, 2, 2816, 1982, 1050, 28160, 1408, 1970, Area{18, 7, 1308, 1950},
                  Area{1350, 50, 15, 1880}),
              row(1, 4, 2816, 992, 1050, 225280, 704, 985, Area{9, 4, 654, 975}, Area{670, 25, 7, 960})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kReadoutOnly,
    .shifts_region = true};

// As with JUNIPER, the line keeps its 1x1 length in every mode and the readout runs past the
// image, 4680 lines against 4640 at 1x1. The 1190 extra pixels reach the camera only with the
// resolution call, since the bins-only policy writes 0.
constexpr ModelGeometry kLarch{
    .modes = {row(1, 1, 3328, 4680, 1190, 33280, 3328, 4640, Area{54, 8, 3072, 4608},
                  Area{3220, 30, 100, 4560}),
              row(1, 2, 3328, 2340, 1190, 33280, 1664, 2320, Area{27, 10, 1536, 2304},
                  Area{1610, 15, 50, 2250}),
              row(1, 4, 3328, 1170, 1190, 133120, 832, 1160, Area{13, 6, 768, 1152}, Area{804, 7, 20, 1120})},
    .bin_policy = BinPolicy::kBinsOnly,
    .resolution_policy = ResolutionPolicy::kReadoutOnly,
    .shifts_region = true};

// One 1x1 readout line carries two image rows: 6656 x 1015 and 3328 x 2030 hold the same number of
// pixels. In the other modes the line is longer than the image row instead, twice as long at 2x2
// (3328 against 1664) and four times at 4x4 (3328 against 832).
constexpr ModelGeometry kHazelPro{
    .modes = {row(1, 1, 6656, 1015, 1500, 26624, 3328, 2030, Area{28, 12, 3040, 2016},
                  Area{3160, 30, 100, 1950}),
              row(2, 1, 3328, 1015, 1250, 26624, 1664, 1015, Area{17, 6, 1520, 1008},
                  Area{1590, 15, 50, 925}),
              row(2, 2, 3328, 507, 0, 3375104, 832, 507, Area{17, 2, 760, 504}, Area{790, 7, 25, 480})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .prints_bin_mode = true,
    .sets_reg19 = true,
    .routine_clears_skips = true,
    .routine_resets_registers = true};

// The extra pixels differ by mode (1045, 1040, 1043), so they have to be taken from the row. A bin
// change sets them to 0 and the following resolution call puts the row's value in.
constexpr ModelGeometry kPecan{
    .modes = {row(1, 1, 3584, 2728, 1045, 71680, 3584, 2728, Area{50, 25, 3388, 2702},
                  Area{17, 25, 20, 2677}),
              row(2, 2, 1792, 1364, 1040, 35840, 1792, 1364, Area{29, 13, 1696, 1350},
                  Area{10, 20, 10, 1300}),
              row(2, 4, 1792, 682, 1043, 35840, 896, 682, Area{14, 7, 848, 675}, Area{4, 22, 8, 650})},
    .bin_policy = BinPolicy::kBinsOnly,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .shifts_region = true};

// Each psize is twice the readout's pixel count rounded up to a multiple of 512: 1436 x 1050 x 2 =
// 3015600 becomes 3015680. A changed line or line count therefore needs its psize worked out
// again.
constexpr ModelGeometry kViewBalsap{
    .modes = {row(1, 1, 1436, 1050, 0, 3015680, 1436, 1050, Area{10, 10, 1280, 1024}, Area{10, 19, 10, 2208}),
              row(2, 2, 718, 525, 0, 754176, 718, 525, Area{10, 10, 640, 480}, Area{10, 19, 10, 440}),
              row(2, 4, 718, 262, 0, 376320, 359, 262, Area{10, 10, 320, 240}, Area{10, 19, 10, 200})},
    .bin_policy = BinPolicy::kViewBalsap,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .shifts_region = true};

// The 4x4 slot is empty, yet model_bin_mode still answers 4x4 for pairs other than 1x1 and 2x2.
// Both update functions test the row for that reason. With no areas in any row, skip_window always
// answers nullopt here.
constexpr ModelGeometry kElder{.modes = {row(1, 1, 800, 596, 0, 954368, 800, 596, kNone, kNone),
                                         row(2, 2, 400, 298, 0, 238592, 400, 298, kNone, kNone), kNone},
                               .bin_policy = BinPolicy::kElder,
                               .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kGinkgo{
    .modes = {row(1, 1, 2112, 2072, 0, 40960, 2112, 2072, Area{50, 12, 2048, 2048}, Area{8, 30, 20, 1950}),
              row(2, 2, 1056, 1036, 0, 40960, 1056, 1036, Area{30, 6, 1024, 1024}, Area{8, 15, 10, 925}),
              row(2, 4, 1056, 518, 0, 40960, 528, 518, Area{15, 4, 512, 512}, Area{4, 8, 8, 480})},
    .bin_policy = BinPolicy::kRoutineAndSend,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .routine_clears_skips = true,
    .routine_resets_registers = true};

// No row has an effective area, so neither the bin call nor the resolution call has one to offer,
// and the camera's own value stays.
constexpr ModelGeometry kBalsaPro{
    .modes = {row(1, 1, 1440, 1050, 0, 1513472, 1440, 1050, kNone, Area{1424, 30, 10, 1000}),
              row(2, 2, 720, 525, 0, 756736, 720, 525, kNone, Area{716, 15, 2, 500}),
              row(2, 4, 720, 263, 0, 102400, 360, 263, kNone, Area{0, 7, 8, 240})},
    .bin_policy = BinPolicy::kBalsaPro,
    .resolution_policy = ResolutionPolicy::kRoutine,
    .prints_bin_mode = true,
    .routine_clears_skips = true};


// The A-series: every mode in 512 KiB packets, nothing ahead of the image; the 4x4 mode bins two
// columns on the chip and the host averages the pairs, so its image is half the readout wide.
constexpr uint32_t kAseriesPacket = 0x80000;
constexpr ModeRow aseries_row(uint8_t hbin, uint8_t vbin, uint32_t line, uint32_t vertical, uint32_t width,
                              Area effective, Area overscan) {
  // One argument serves as both VericalSize and image height, so these modes keep every line they
  // read. The width is passed separately because only at 4x4 does it differ from the line.
  return row(hbin, vbin, line, vertical, 0, kAseriesPacket, width, vertical, effective, overscan);
}

// For the A-series the bin call already writes the readout, image, areas and a whole-image region,
// so a resolution call has only the region left to place. As shifts_region stays false, that
// region is taken as asked even while the overscan is ignored.
constexpr ModelGeometry kCoregypsum{.modes = {aseries_row(1, 1, 3584, 2576, 3584, Area{52, 40, 3336, 2496}, Area{3486, 30, 30, 2450}),
    aseries_row(2, 2, 1792, 1288, 1792, Area{26, 20, 1668, 1248}, Area{1750, 15, 20, 1200}),
    aseries_row(2, 4, 1792, 644, 896, Area{13, 10, 834, 624}, Area{876, 7, 5, 600})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kPlum{.modes = {aseries_row(1, 1, 5120, 3332, 5120, Area{53, 35, 4896, 3264}, Area{5020, 25, 60, 3200}),
    aseries_row(2, 2, 2560, 1666, 2560, Area{31, 18, 2448, 1632}, Area{2500, 25, 20, 1600}),
    aseries_row(2, 4, 2560, 833, 1280, Area{15, 9, 1224, 816}, Area{1250, 22, 20, 780})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kTeakA{.modes = {aseries_row(1, 1, 3584, 2576, 3584, Area{40, 2, 3352, 2528}, Area{3486, 32, 40, 2528}),
    aseries_row(2, 2, 1792, 1288, 1792, Area{24, 0, 1676, 1264}, Area{1750, 16, 20, 1264}),
    aseries_row(2, 4, 1792, 644, 896, Area{10, 0, 838, 632}, Area{876, 8, 10, 632})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kKyaniteA{.modes = {aseries_row(1, 1, 5120, 3696, 5120, Area{72, 16, 4520, 3616}, Area{4656, 40, 30, 3616}),
    aseries_row(2, 2, 2560, 1848, 2560, Area{40, 8, 2260, 1808}, Area{2336, 20, 15, 1808}),
    aseries_row(2, 4, 2560, 924, 1280, Area{20, 4, 1130, 904}, Area{1166, 10, 8, 904})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

// Same readout sizes as PLUM but other areas, and unlike PLUM it has a focus strip, so the two
// tables can't be merged.
constexpr ModelGeometry kPoplar{.modes = {aseries_row(1, 1, 5120, 3332, 5120, Area{53, 35, 4876, 3240}, Area{4931, 25, 20, 3000}),
    aseries_row(2, 2, 2560, 1666, 2560, Area{31, 18, 2438, 1624}, Area{2470, 20, 10, 1600}),
    aseries_row(2, 4, 2560, 833, 1280, Area{15, 10, 1219, 812}, Area{1235, 22, 5, 800})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kBerylA{.modes = {aseries_row(1, 1, 3584, 2750, 3584, Area{50, 2, 3384, 2712}, Area{3486, 30, 30, 2450}),
    aseries_row(2, 2, 1792, 1375, 1792, Area{29, 0, 1692, 1356}, Area{1750, 15, 20, 1200}),
    aseries_row(2, 4, 1792, 687, 896, Area{15, 0, 846, 678}, Area{876, 7, 5, 600})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kLazuliA{.modes = {aseries_row(1, 1, 4192, 4096, 4192, Area{44, 0, 4096, 4096}, Area{26, 0, 10, 4096}),
    aseries_row(2, 2, 2096, 2048, 2096, Area{26, 0, 2048, 2048}, Area{18, 0, 6, 2048}),
    aseries_row(2, 4, 2096, 1024, 1048, Area{13, 0, 1024, 1024}, Area{9, 0, 3, 1024})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kQuince{.modes = {aseries_row(1, 1, 6656, 4452, 6656, Area{50, 30, 6576, 4380}, Area{22, 16, 20, 4370}),
    aseries_row(2, 2, 3328, 2226, 3328, Area{30, 16, 3288, 2190}, Area{18, 25, 6, 2180}),
    aseries_row(2, 4, 3328, 1113, 1664, Area{20, 10, 1644, 1095}, Area{10, 10, 2, 1100})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kTamarackA{.modes = {aseries_row(1, 1, 3072, 2240, 3072, Area{50, 16, 2752, 2160}, Area{2960, 16, 40, 2160}),
    aseries_row(2, 2, 1536, 1120, 1536, Area{30, 8, 1376, 1080}, Area{1480, 8, 20, 1080}),
    aseries_row(2, 4, 1536, 560, 768, Area{15, 4, 688, 540}, Area{740, 4, 10, 540})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};

constexpr ModelGeometry kIoliteA{.modes = {aseries_row(1, 1, 3140, 3096, 3140, Area{48, 0, 3056, 3056}, Area{26, 100, 10, 2900}),
    aseries_row(2, 2, 1570, 1548, 1570, Area{27, 10, 1528, 1528}, Area{16, 10, 6, 1400}),
    aseries_row(2, 4, 1570, 774, 785, Area{14, 16, 764, 764}, Area{9, 20, 2, 740})},
    .bin_policy = BinPolicy::kAseries,
    .resolution_policy = ResolutionPolicy::kRegionOnly};
// The models of the new register packet read whole modes of equal bins; the readout is the image.
constexpr ModeRow square(uint8_t bin, uint32_t line, uint32_t lines, uint32_t psize, std::optional<Area> effective,
                         std::optional<Area> overscan) {
  return row(bin, bin, line, lines, 0, psize, line, lines, effective, overscan);
}

// HOLLYS's bin modes leave the areas; its window setter writes the mode's.
constexpr ModelGeometry kHollys{
    .modes = {square(1, 3584, 2574, 16384, Area{34, 28, 3364, 2542}, Area{3486, 30, 30, 2450}),
              square(2, 1792, 1287, 16384, Area{22, 14, 1682, 1274}, Area{1750, 15, 20, 1200}),
              square(4, 896, 644, 1024, Area{16, 7, 842, 636}, Area{876, 7, 5, 600}),
              square(3, 1196, 858, 1024, Area{18, 10, 1120, 846}, Area{1170, 15, 10, 800})},
    .bin_policy = BinPolicy::kKeepWindow,
    .resolution_policy = ResolutionPolicy::kSkipWindow,
    .sets_reg19 = true};

// Equal bins from 1 to 4 come from these rows and not from division: 3x3 reads 1368 pixels a line,
// where 4096 / 3 would give 1365. Only this model fills in `generic`, which is what lets
// model_bin_mode answer nullopt.
constexpr ModelGeometry kKapok{
    .modes = {square(1, 4096, 2720, 40960, Area{34, 17, 4032, 2688}, Area{4072, 17, 14, 2688}),
              square(2, 2048, 1360, 20480, Area{22, 9, 2016, 1344}, Area{2041, 5, 15, 1340}),
              square(4, 1024, 680, 10240, Area{15, 5, 1008, 672}, Area{2, 3, 7, 650}),
              square(3, 1368, 906, 10240, Area{18, 6, 1344, 896}, Area{1364, 2, 15, 850})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kTopDown,
    // The firmware's areas for any other bins, whatever the image (kept as it sets them).
    .generic = GenericBins{.width = 4096,
                           .height = 2720,
                           .psize_lines = 10,
                           .effective = {15, 12, 20, 2650},
                           .overscan = {2, 3, 7, 0}}};

// The binned sizes are not plain quotients of the 1x1 ones: 4x4 reads 784 x 778, while 3108 / 4 is
// 777 and 3086 / 4 is 771. Keep them as table values.
constexpr ModelGeometry kMaple{
    .modes = {square(1, 3108, 3086, 40960, Area{44, 22, 3056, 3056}, Area{14, 30, 5, 3050}),
              square(2, 1556, 1543, 40960, Area{27, 11, 1528, 1528}, Area{5, 15, 2, 1500}),
              square(4, 784, 778, 4096, Area{19, 4, 764, 764}, Area{13, 5, 2, 750}),
              square(3, 1040, 1029, 4096, Area{20, 3, 1018, 1018}, Area{15, 7, 3, 950})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kTopDown};

// Reads the same line and image sizes as HOLLYS, but with other packet sizes and areas. It also
// places a window by reading from the top down, where HOLLYS skips lines, so the policies have to
// stay apart.
constexpr ModelGeometry kHollyt{
    .modes = {square(1, 3584, 2574, 28672, Area{40, 40, 3336, 2496}, Area{3486, 30, 30, 2450}),
              square(2, 1792, 1287, 7168, Area{24, 17, 1668, 1248}, Area{1750, 15, 20, 1200}),
              square(4, 896, 644, 1024, Area{16, 11, 832, 624}, Area{876, 7, 5, 600}),
              square(3, 1196, 858, 1024, Area{20, 9, 1112, 832}, Area{1170, 15, 10, 800})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kTopDown,
    .sets_reg19 = true,
    .routine_clears_skips = true,
    .routine_resets_registers = true};

// Its 3x3 effective area is MAPLE's, as the firmware reports it.
constexpr ModelGeometry kMyrtle{
    .modes = {square(1, 4144, 4128, 7168, Area{44, 8, 4100, 4120}, Area{26, 30, 10, 4000}),
              square(2, 2072, 2064, 7168, Area{28, 4, 2044, 2060}, Area{16, 15, 7, 2000}),
              square(4, 1036, 1032, 4096, Area{20, 8, 1016, 1024}, Area{13, 7, 2, 1000}),
              square(3, 1380, 1376, 4096, Area{20, 3, 1018, 1018}, Area{15, 15, 2, 1300})},
    .bin_policy = BinPolicy::kWholeRoutine,
    .resolution_policy = ResolutionPolicy::kTopDown};

// The 200-line strips of the new-packet models across the whole 1x1 width.
constexpr StripRow new_packet_strip(SkipRule skips, uint32_t width, uint32_t psize, Area overscan) {
  // Left at their defaults, the register fields make the strip write Reg32 0, Speed 1 and Reg46 0,
  // while the empty reg19 and effective mean that Reg19 is kept and the effective area spans the
  // strip. Setting extra_pixels to 0 matters, as an empty value would keep the count of the
  // previous mode.
  return StripRow{.skips = skips,
                  .line_size = width,
                  .vertical_size = 200,
                  .extra_pixels = 0,
                  .psize = psize,
                  .image_width = width,
                  .image_height = 200,
                  .overscan = overscan,
                  .shortens_exposure = true};
}

// HOLLYS and HOLLYT keep ExtraPixels and the exposure, set Reg46 25 and Reg19 0, and report a
// narrower effective area.
constexpr StripRow kHollyStrip{.skips = {4, 100, 2474, 100, 2374, 2474, 2374},
                               .line_size = 3584,
                               .vertical_size = 200,
                               .psize = 7168,
                               .image_width = 3584,
                               .image_height = 200,
                               .reg46 = 25,
                               .reg19 = 0,
                               .overscan = {3486, 0, 30, 200},
                               .effective = Area{40, 0, 3336, 200}};

// The skip counts only tell the firmware what to flush, so HAZELL's and HAZELPRO's limit values
// stay as the firmware has them though their middle formulas sum differently.
const std::optional<StripRow> kStrips[] = {
    /* OSIER: as wide as the image, psize ccdimagew x 10 */
    StripRow{.skips = {4, 100, 1400, 100, 1300, 1400, 1300},
             .line_size = 2048,
             .vertical_size = 200,
             .extra_pixels = 234,
             .psize = 20480,
             .image_width = 2048,
             .image_height = 200,
             .overscan = {2000, 7, 20, 180},
             .sends_now = true},
    /* PEAR */
    StripRow{.skips = {4, 100, 2140, 100, 2040, 2140, 2040},
             .line_size = 2856,
             .vertical_size = 200,
             .extra_pixels = 750,
             .psize = 28560,
             .image_width = 2856,
             .image_height = 200,
             .overscan = {2960, 7, 40, 180}},
    /* HAZELL */
    StripRow{.skips = {2, 100, 915, 100, 915, 850, 815},
             .hbin = 2,
             .vbin = 2,
             .line_size = 1664,
             .vertical_size = 200,
             .camxbin = 2,
             .camybin = 2,
             .extra_pixels = 1120,
             .psize = 26624,
             .image_width = 1664,
             .image_height = 200,
             .clears_reg36 = true,
             .overscan = {1590, 7, 50, 180},
             .sends_now = true},
    /* JUNIPER */
    StripRow{.skips = {1, 50, 991, 50, 941, 841, 941},
             .vbin = 99,
             .line_size = 2816,
             .vertical_size = 100,
             .camybin = 99,
             .extra_pixels = 0,
             .psize = 28160,
             .image_width = 1408,
             .image_height = 200,
             .reg46 = 25,
             .overscan = {1350, 7, 15, 180}},
    /* LARCH: its overscan fits neither the strip nor the 4x4 image; kept as the firmware sets it */
    StripRow{.skips = {1, 50, 1170, 50, 1120, 1020, 1120},
             .vbin = 99,
             .line_size = 3328,
             .vertical_size = 100,
             .camybin = 99,
             .extra_pixels = 0,
             .psize = 332800,
             .image_width = 1664,
             .image_height = 200,
             .reg46 = 25,
             .overscan = {7, 1120, 804, 20}},
    /* HAZELPRO, HAZEL: two image rows per readout line; ExtraPixels kept */
    StripRow{.skips = {2, 50, 965, 100, 965, 915, 965},
             .line_size = 6656,
             .vertical_size = 100,
             .psize = 4096,
             .image_width = 3328,
             .image_height = 200,
             .reg46 = 25,
             .reg19 = 1,
             .overscan = {3160, 7, 100, 180},
             .reports_error = true},
    /* PECAN */
    StripRow{.skips = {4, 100, 2628, 100, 2528, 2628, 2528},
             .line_size = 3468,
             .vertical_size = 200,
             .extra_pixels = 750,
             .psize = 102400,
             .image_width = 3468,
             .image_height = 200,
             .overscan = {17, 7, 20, 180}},
    /* VIEWBALSAP */ kNone,
    /* ELDER */ kNone,
    /* GINKGO */ kNone,
    /* BALSAPRO: clamps only at the limits; Reg32, Speed and Reg46 kept */
    StripRow{.skips = {4, 0, 0, 100, 850, 950, 850, false},
             .line_size = 1440,
             .vertical_size = 200,
             .extra_pixels = 0,
             .psize = 4096,
             .image_width = 1440,
             .image_height = 200,
             .sets_registers = false,
             .overscan = {1424, 7, 10, 180}},
    /* COREGYPSUM */ kNone,
    /* PLUM */ kNone,
    /* TEAKA */ kNone,
    /* KYANITEA */ kNone,
    /* POPLAR: 5120 x 200 from row 4y - 100 of its 3332 lines; the skips sum to 2932 between the limits,
       which the firmware only flushes */
    StripRow{.skips = {4, 100, 3032, 100, 3132, 3032, 3132},
             .line_size = 5120,
             .vertical_size = 200,
             .extra_pixels = 0,
             .psize = kAseriesPacket,
             .image_width = 5120,
             .image_height = 200,
             .sets_registers = false,
             .overscan = {4984, 8, 80, 80},
             .sends_now = true},
    /* BERYLA: the same rule over its own 3584-pixel lines and 2720-line sensor */
    StripRow{.skips = {4, 100, 2420, 100, 2520, 2420, 2520},
             .line_size = 3584,
             .vertical_size = 200,
             .extra_pixels = 0,
             .psize = kAseriesPacket,
             .image_width = 3584,
             .image_height = 200,
             .sets_registers = false,
             .overscan = {3486, 8, 30, 80},
             .sends_now = true},
    /* LAZULIA */ kNone,
    /* QUINCE */ kNone,
    /* TAMARACKA */ kNone,
    /* IOLITEA */ kNone,
    /* HOLLYS */ kHollyStrip,
    /* KAPOK */ new_packet_strip({4, 100, 2620, 100, 2520, 2620, 2520}, 4096, 40960, {4072, 7, 20, 180}),
    /* MAPLE */ new_packet_strip({4, 100, 2986, 100, 2886, 2986, 2886}, 3108, 4096, {14, 7, 5, 180}),
    /* HOLLYT */ kHollyStrip,
    /* MYRTLE */ new_packet_strip({4, 100, 4028, 100, 3928, 4028, 3928}, 4144, 7168, {26, 10, 30, 180}),
};

// Must list the models in the order of the Model enumerators, as must kStrips. The asserts below
// compare lengths only, so two swapped entries would compile and give each model the other's
// geometry.
constexpr const ModelGeometry* kGeometries[] = {
    &kOsier,    &kPear,    &kHazell,  &kJuniper,   &kLarch,  &kHazelPro, &kPecan,   &kViewBalsap,
    &kElder,    &kGinkgo,  &kBalsaPro, &kCoregypsum, &kPlum,  &kTeakA,    &kKyaniteA, &kPoplar,
    &kBerylA,   &kLazuliA, &kQuince,  &kTamarackA, &kIoliteA, &kHollys,  &kKapok,   &kMaple,
    &kHollyt,   &kMyrtle};
// Counts on kMyrtle being the last enumerator. A model added after it needs its name put here, or
// the check no longer covers the whole enum.
static_assert(std::size(kGeometries) == static_cast<size_t>(Model::kMyrtle) + 1);
// A model without a strip still needs its empty entry to keep later models at their index.
static_assert(std::size(kStrips) == std::size(kGeometries));

}  // namespace

// The index isn't checked, so the model must be one of the enumerators. The tables live as long as
// the program, which lets the updates hand out plain pointers to their rows.
const ModelGeometry& geometry(Model model) { return *kGeometries[static_cast<size_t>(model)]; }

const std::optional<StripRow>& strip_row(Model model) { return kStrips[static_cast<size_t>(model)]; }

BinMode bin_mode_for(uint32_t xbin, uint32_t ybin) {
  if (xbin == 1 && ybin == 1) return BinMode::k1x1;
  if (xbin == 2 && ybin == 2) return BinMode::k2x2;
  // 3x3 lands here as well, so a model that has such a row must be asked through model_bin_mode,
  // which looks for it first.
  return BinMode::k4x4;
}

// Picks the row for the bins, then lets the model's bin policy decide which parts of it are
// written. The caller should look at `refused` first, then `generic`, then `row`: when all three
// are unset the request changes nothing, and on the first two paths `mode` is only its default.
BinModeUpdate bin_mode_update(Model model, uint32_t xbin, uint32_t ybin) {
  const ModelGeometry& g = geometry(model);
  BinModeUpdate u;
  const std::optional<BinMode> mode = model_bin_mode(g, xbin, ybin);
  if (!mode) {
    // Bins of 0 would divide the image by nothing; HBIN and VBIN are bytes on the wire.
    constexpr uint32_t kWireBinMax = 255;
    if (xbin == 0 || ybin == 0 || xbin > kWireBinMax || ybin > kWireBinMax) {
      u.refused = true;
      return u;
    }
    // Reading `generic` is sound because model_bin_mode answers nullopt only for a model that has
    // it. Even the largest bins, 255 x 255, leave KAPOK a 16 x 10 image, so no size becomes 0.
    u.generic = generic_row(*g.generic, xbin, ybin);
    u.camxbin = xbin;
    u.camybin = ybin;
    u.readout = u.vertical_size = u.image = true;
    u.extra_pixels = 0;
    u.effective_area = u.overscan_area = u.whole_image_region = true;
    u.clears_skips = u.resets_registers = true;
    return u;
  }
  u.mode = *mode;
  const auto& row = g.modes[static_cast<size_t>(u.mode)];
  if (!row) return u;  // ELDER has no 4x4: its other pairs change nothing
  // Points into the constant table, so it stays valid after the call and the caller must not free
  // it.
  u.row = &*row;
  // Every policy but the bins-only one stores the mode's own bins.
  u.camxbin = u.camybin = mode_bins(u.mode);
  u.image = true;
  u.prints_bin_mode = g.prints_bin_mode;
  u.sets_reg19 = g.sets_reg19;
  switch (g.bin_policy) {
    // Stores the bins as asked, even where they differ from the row's. With 3 x 3, OSIER gets the
    // 4x4 image of 512 x 375 but keeps 3 in camxbin, and the next resolution call maps 3 x 3 to
    // 4x4 again and stores 4. The line size and psize stay old until that call.
    case BinPolicy::kBinsOnly:
      u.camxbin = xbin;
      u.camybin = ybin;
      u.extra_pixels = 0;
      u.effective_area = u.overscan_area = true;
      u.clears_skips = u.resets_registers = true;
      break;
    // Differs from the whole routine only in sending the packet at once, hence the fallthrough.
    // The order of these two cases matters.
    case BinPolicy::kRoutineAndSend:
      u.sends_now = true;
      [[fallthrough]];
    case BinPolicy::kWholeRoutine:
      u.readout = u.vertical_size = true;
      u.extra_pixels = row->extra_pixels;
      u.effective_area = u.overscan_area = true;
      u.whole_image_region = true;
      u.clears_skips = u.resets_registers = true;
      break;
    // Takes no whole-image region and writes VericalSize only while it is 0, so a line count set
    // by an earlier resolution call survives a bin change.
    case BinPolicy::kHazell:
      u.readout = true;
      u.vertical_size_if_unset = true;
      u.extra_pixels = row->extra_pixels;
      u.effective_area = u.overscan_area = true;
      u.clears_skips = u.resets_registers = u.clears_reg36 = true;
      break;
    // Leaves Reg32 and Reg46 as they are, and sets no effective area flag because the rows have
    // none to copy.
    case BinPolicy::kBalsaPro:
      u.readout = u.vertical_size = true;
      u.extra_pixels = 0;
      u.overscan_area = true;
      u.whole_image_region = true;
      u.clears_skips = true;
      break;
    // HBIN, VBIN, the line size and the skips keep their old values here. The readout of the new
    // mode arrives with the next resolution call, whose routine policy writes it.
    case BinPolicy::kViewBalsap:
      u.effective_area = u.overscan_area = true;
      break;
    case BinPolicy::kElder:
      u.readout = u.vertical_size = true;
      u.extra_pixels = 0;
      break;
    // Close to the whole routine, but Reg32 and Reg46 are left alone.
    case BinPolicy::kAseries:
      u.readout = u.vertical_size = true;
      u.extra_pixels = 0;
      u.effective_area = u.overscan_area = true;
      u.whole_image_region = true;
      u.clears_skips = true;
      break;
    // The skips are not cleared, since for this policy they hold the window's vertical place.
    // VericalSize and the region survive for the same reason once they have been set.
    case BinPolicy::kKeepWindow:
      // The first frame after InitChipRegs reads the whole image, not an empty region.
      u.readout = u.vertical_size_if_unset = u.whole_image_region_if_unset = true;
      u.extra_pixels = 0;
      u.resets_registers = true;
      break;
  }
  return u;
}

// Gives nullopt only for a model with generic bins. On KAPOK 3 x 3 gives its own row, while 5 x 5
// and 1 x 2 give nullopt; on MAPLE those last two give 4x4. Callers rely on this when they read
// `generic` without testing it.
std::optional<BinMode> model_bin_mode(const ModelGeometry& g, uint32_t xbin, uint32_t ybin) {
  const bool table = xbin == ybin && xbin >= 1 && xbin <= 4;
  if (g.generic && !table) return std::nullopt;
  // Has to come before bin_mode_for, which would turn 3 x 3 into 4x4. Models whose fourth slot is
  // empty fall through and take the 4x4 row.
  if (xbin == 3 && ybin == 3 && g.modes[static_cast<size_t>(BinMode::k3x3)]) return BinMode::k3x3;
  return bin_mode_for(xbin, ybin);
}

// Both bins must be at least 1, as they are divisors, and at most 255, or the byte casts would
// drop bits. For 5 x 5 on KAPOK the divisions truncate to 819 x 544, psize is 10 x 819 = 8190 and
// the overscan becomes 544 high, while the effective area stays fixed.
ModeRow generic_row(const GenericBins& g, uint32_t xbin, uint32_t ybin) {
  const uint32_t line = g.width / xbin, lines = g.height / ybin;
  Area overscan = g.overscan;
  overscan.height = lines;
  // HBIN and VBIN are bytes on the wire.
  return row(static_cast<uint8_t>(xbin), static_cast<uint8_t>(ybin), line, lines, 0, g.psize_lines * line, line,
             lines, g.effective, overscan);
}

namespace {

// The image a window must fit: the current one, except where a top-down readout has narrowed camy
// to the last window's last line; there the whole image of the mode, so that a later window may
// be larger than the last.
std::pair<uint32_t, uint32_t> window_limit(const ModelGeometry& g, const ChipState& state,
                                           const std::optional<BinMode>& mode) {
  // Example for the top-down case: at 1x1 on MAPLE a window at row 100, 500 high, leaves camy at
  // 600. Checked against that, a later full window of 3086 lines would be refused, so the row's
  // size is used.
  if (g.resolution_policy != ResolutionPolicy::kTopDown) return {state.camx, state.camy};
  if (!mode) {
    const ModeRow generic = generic_row(*g.generic, state.camxbin, state.camybin);
    return {generic.image_width, generic.image_height};
  }
  const auto& row = g.modes[static_cast<size_t>(*mode)];
  return row ? std::pair{row->image_width, row->image_height} : std::pair{state.camx, state.camy};
}

}  // namespace

// Checks the window, then re-applies the mode that the current bins stand for, as far as the
// model's resolution policy goes. Nullopt means the caller must write nothing. The bins in `state`
// have to be ones that bin_mode_update or a strip stored, since generic_row divides by them.
std::optional<ResolutionUpdate> chip_resolution(Model model, const ChipState& state, const Region& request) {
  const ModelGeometry& g = geometry(model);
  const std::optional<BinMode> mode = model_bin_mode(g, state.camxbin, state.camybin);
  const auto [limit_width, limit_height] = window_limit(g, state, mode);
  // In 64 bits: a wrapped 32-bit sum would let a huge region through.
  if (uint64_t{request.x} + request.width > limit_width || uint64_t{request.y} + request.height > limit_height)
    return std::nullopt;
  ResolutionUpdate u;
  u.region = request;
  if (!mode) {
    // Generic bins take their whole image again, whatever the window.
    u.generic = generic_row(*g.generic, state.camxbin, state.camybin);
    u.camxbin = state.camxbin;
    u.camybin = state.camybin;
    u.readout = u.image = u.areas = true;
    // Replaces the region asked for, which has served only for the bounds check.
    u.region = {0, 0, u.generic->image_width, u.generic->image_height};
    return u;
  }
  u.mode = *mode;
  const auto& row = g.modes[static_cast<size_t>(u.mode)];
  // The start used for the shift below. It is the camera's current one unless this call also
  // writes the row's areas, in which case the row's must be used, or the region would be moved by
  // the old mode's offset.
  Area effective = state.effective;
  if (row && g.resolution_policy != ResolutionPolicy::kRegionOnly) {
    u.row = &*row;
    // Brings the bins back in line with the row. After JUNIPER's strip they are 1 x 99, which
    // selects 4x4, so both become 4 here.
    u.camxbin = u.camybin = mode_bins(u.mode);
    switch (g.resolution_policy) {
      case ResolutionPolicy::kRoutine:
        u.readout = u.image = u.areas = true;
        u.clears_skips = g.routine_clears_skips;
        u.resets_registers = g.routine_resets_registers;
        u.sets_reg19 = g.sets_reg19;
        if (row->effective) effective = *row->effective;
        break;
      case ResolutionPolicy::kReadoutOnly:
        u.readout = u.image = true;
        break;
      // At 2x2 camx and camy stay as they stand; the other modes write the row's image again.
      case ResolutionPolicy::kHazell:
        u.chip_output_size = u.clears_skips = true;
        u.image = u.mode != BinMode::k2x2;
        break;
      // The chip reads every line down to the window's last, so the region keeps its own y within
      // them: a window at row 100, 500 high, needs 600 lines.
      case ResolutionPolicy::kTopDown:
        u.readout = u.image = u.areas = true;
        u.top_down_lines = request.y + request.height;  // checked against the mode's height above
        u.clears_skips = g.routine_clears_skips;
        u.resets_registers = g.routine_resets_registers;
        u.sets_reg19 = g.sets_reg19;
        break;
      // The first policy never gets here, as the test above excludes it, and is listed so that the
      // switch names every value. For the second, row and bins are filled in but no write flag is
      // set.
      case ResolutionPolicy::kRegionOnly:
      case ResolutionPolicy::kSkipWindow:  // skip_window
        break;
    }
  }
  // The shift follows the bounds check, which is thus made in the coordinates of the request. On
  // PEAR at 2x2 a request at (100, 50) becomes (128, 60) by the effective start (28, 10).
  if (g.shifts_region && state.ignore_overscan) {
    u.region.x += effective.x;
    u.region.y += effective.y;
  }
  return u;
}

// Splits the lines outside the strip into those flushed before and after it. For OSIER a focus row
// of 200 scales to 800, giving 700 above and 600 below; with the 200 lines of the strip that makes
// its 1500. Row 20 scales to 80, under the limit of 100, and gives 0 and 1300. The 64-bit product
// keeps a large or negative row from wrapping before it meets the limits.
std::optional<Skips> strip_skips(const SkipRule& rule, int32_t focus_y) {
  const int64_t scaled = int64_t{rule.scale} * focus_y;
  if (scaled < rule.below) return Skips{0, rule.below_bottom};
  if (scaled > rule.above) return Skips{rule.above_top, 0};
  // Not a failure: nullopt tells the caller to keep the current skip counts, as for BALSAPRO
  // between its limits.
  if (!rule.has_formula) return std::nullopt;
  // The firmware's counts are 16 bits.
  return Skips{static_cast<uint16_t>(scaled - rule.offset), static_cast<uint16_t>(rule.total - scaled)};
}

// Reads only the window's lines. At 2x2 on HOLLYS, with the overscan kept, a window at (100, 200)
// of 800 x 600 skips 200 lines, reads 600 and skips the remaining 487 of 1287. Its place in sensor
// pixels is (200, 400), 1600 x 1200.
std::optional<SkipWindow> skip_window(Model model, const ChipState& state, const Region& request) {
  if (uint64_t{request.x} + request.width > state.camx || uint64_t{request.y} + request.height > state.camy)
    return std::nullopt;
  const BinMode mode = model_bin_mode(geometry(model), state.camxbin, state.camybin).value_or(BinMode::k4x4);
  const auto& found = geometry(model).modes[static_cast<size_t>(mode)];
  // Both areas are copied below, so a mode lacking either can't be read this way.
  if (!found || !found->effective || !found->overscan) return std::nullopt;
  const ModeRow& row = *found;
  SkipWindow w;
  // y is 0 because the lines above the window never reach the readout; skip_top carries that
  // offset instead. x stays, as lines are read at full length.
  w.region = {request.x, 0, request.width, request.height};
  w.unbinned = {request.x * state.camxbin, request.y * state.camybin, request.width * state.camxbin,
                request.height * state.camybin};
  w.line_size = row.line_size;
  w.vertical_size = request.height;
  // The firmware's counts are 16 bits.
  w.skip_top = static_cast<uint16_t>(request.y);
  w.skip_bottom = static_cast<uint16_t>(row.vertical_size - request.height - request.y);
  w.effective = *row.effective;
  w.overscan = *row.overscan;
  if (state.ignore_overscan) {
    // Moved by the effective start, the window must still lie inside the mode's lines.
    if (uint64_t{request.x} + w.effective.x + request.width > row.line_size ||
        uint64_t{request.y} + w.effective.y + request.height > row.vertical_size)
      return std::nullopt;
    // The vertical part of the shift goes into the skip count and the horizontal part into the
    // region, matching how the window is placed above.
    w.skip_top = static_cast<uint16_t>(request.y + w.effective.y);
    w.region.x += w.effective.x;
  }
  return w;
}

StripExposure strip_exposure(uint32_t frame_ms) {
  constexpr uint32_t kShorterMs = 30;
  // The strict comparison keeps the result at 1 ms or more: 31 gives 1 with Reg36 0, while 30
  // stays 30 with Reg36 1.
  if (frame_ms > kShorterMs) return {frame_ms - kShorterMs, 0};
  return {frame_ms, 1};
}

CroppedStrip ginkgo_strip(int32_t focus_y) {
  const int64_t r = std::clamp<int64_t>(int64_t{4} * focus_y, 100, 1972);
  const auto row = static_cast<uint32_t>(r);
  CroppedStrip s;
  s.region = Region{0, row - 100, 2112, 200};
  s.overscan = Area{8, 0, 20, 200};
  if (row < 130) {
    s.overscan.y = 130 - row;
    s.overscan.height = row + 70;
  } else if (row > 1880) {
    s.overscan.height = 2080 - row;
  }
  return s;
}

}  // namespace zv::ccd
