// The readout geometry of the old CCD models: each model's three bin modes as
// constant rows, how its SetChipBinMode writes them, the region check with the
// overscan shift, and the focus strips. Pure data and arithmetic; the camera
// classes copy the chosen values into their members.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "camera/window.h"

namespace zv::ccd {

enum class Model : uint8_t {
  kOsier,
  kPear,
  kHazell,
  kJuniper,
  kLarch,
  kHazelPro,  // HAZELPRO and HAZEL share their geometry
  kPecan,
  kViewBalsap,
  kElder,
  kGinkgo,
  kBalsaPro,
  // The A-series (ZORABASE's models).
  kCoregypsum,
  kPlum,
  kTeakA,
  kKyaniteA,
  kPoplar,
  kBerylA,
  kLazuliA,
  kQuince,
  kTamarackA,
  kIoliteA,
  // The models of the new register packet: each reads whole 1x1, 2x2, 3x3 and 4x4 modes.
  kHollys,
  kKapok,
  kMaple,
  kHollyt,
  kMyrtle,
};

// k3x3 only where a model has that row.
enum class BinMode : uint8_t { k1x1, k2x2, k4x4, k3x3 };

// The bins a mode stores in camxbin and camybin.
constexpr uint32_t mode_bins(BinMode mode) {
  return mode == BinMode::k3x3 ? 3 : uint32_t{1} << static_cast<uint32_t>(mode);
}

struct Area {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

// An area as the camera's window stores it.
constexpr Rect rect(const Area& a) { return {a.x, a.y, a.width, a.height}; }

// One bin mode. A missing area is one the model never writes (it keeps its
// constructed value).
struct ModeRow {
  uint8_t hbin = 0, vbin = 0;                 // HBIN, VBIN
  uint32_t line_size = 0, vertical_size = 0;  // LineSize, VericalSize
  uint32_t extra_pixels = 0;                  // ExtraPixels, sent ahead of the image
  uint32_t psize = 0;
  uint32_t image_width = 0, image_height = 0;    // camx, camy
  std::optional<Area> effective = std::nullopt;  // onlyStart/onlySize
  std::optional<Area> overscan = std::nullopt;   // overScanStart/overScanSize
};

// How SetChipBinMode writes a mode.
enum class BinPolicy : uint8_t {
  kBinsOnly,        // bins as asked, image and areas; the readout waits for SetChipResolution
  kWholeRoutine,    // the mode's routine over the whole image
  kRoutineAndSend,  // the routine, then the register packet goes out at once
  kHazell,          // readout without VericalSize (kept unless still 0)
  kBalsaPro,        // readout, overscan area and a whole-image region, no effective area
  kViewBalsap,      // bins, image and areas only
  kElder,           // readout for 1x1 and 2x2 only; other pairs change nothing
  kAseries,         // the whole mode (readout, image, areas, a whole-image region); nothing sent
  kKeepWindow,      // readout, image and bins; VericalSize and the region only while still unset, no areas
};

// How SetChipResolution re-applies the current mode before taking the region.
enum class ResolutionPolicy : uint8_t {
  kRoutine,      // the mode's routine: the whole geometry, areas included
  kReadoutOnly,  // readout, psize, ExtraPixels, bins and image; the areas stay
  kHazell,       // chipoutputsize and VericalSize; the image at 1x1 and 4x4 only
  kRegionOnly,   // the region alone
  // The mode's routine with the camera reading from the chip's first line down to the window's
  // last: VericalSize and camy become y + ysize.
  kTopDown,
  // Only the window's lines are read, placed by the skips: see skip_window.
  kSkipWindow,
};

// Bins that are not a row of the table, taken as they are: the line length and height divided by
// them, a packet of `psize_lines` lines, fixed areas (the overscan as high as the image).
struct GenericBins {
  uint32_t width = 0, height = 0;
  uint32_t psize_lines = 0;
  Area effective{};
  Area overscan{};  // its height is the image's
};

struct ModelGeometry {
  std::array<std::optional<ModeRow>, 4> modes{};  // by BinMode
  BinPolicy bin_policy = BinPolicy::kBinsOnly;
  ResolutionPolicy resolution_policy = ResolutionPolicy::kRoutine;
  bool shifts_region = false;             // by the effective start while the overscan is ignored
  bool prints_bin_mode = false;           // "Current bin mode is ..." on standard output
  bool sets_reg19 = false;                // the bin routines and the strip also set Reg19 = 1
  bool routine_clears_skips = false;      // the routines set SKIP_TOP = SKIP_BOTTOM = 0
  bool routine_resets_registers = false;  // the routines set Reg32 = 1, Reg46 = 30
  // Unequal bins or bins past the table; empty: they take the 4x4 row.
  std::optional<GenericBins> generic{};
};

const ModelGeometry& geometry(Model model);

// Both 1 -> 1x1, both 2 -> 2x2, anything else (the strips' 1 x 99 too) -> 4x4.
BinMode bin_mode_for(uint32_t xbin, uint32_t ybin);

// The row a model takes for the bins; empty where the model takes them as generic bins.
std::optional<BinMode> model_bin_mode(const ModelGeometry& g, uint32_t xbin, uint32_t ybin);

// The generic bins' row (bins from 1 to 255, neither past the line length or height).
ModeRow generic_row(const GenericBins& g, uint32_t xbin, uint32_t ybin);

// What SetChipBinMode writes. Fields left empty are left as they are.
struct BinModeUpdate {
  const ModeRow* row = nullptr;  // nullptr: the request changes nothing (or see generic)
  std::optional<ModeRow> generic{};  // generic bins: this row in place of a table row
  bool refused = false;              // bins the model cannot take: ZORVEX_ERROR, nothing changed
  BinMode mode = BinMode::k1x1;
  uint32_t camxbin = 0, camybin = 0;
  bool readout = false;                 // HBIN, VBIN, LineSize, psize from the row
  bool vertical_size = false;           // VericalSize from the row
  bool vertical_size_if_unset = false;  // VericalSize from the row only while it is still 0
  std::optional<uint32_t> extra_pixels = std::nullopt;
  bool image = false;
  bool effective_area = false;
  bool overscan_area = false;
  bool whole_image_region = false;
  bool whole_image_region_if_unset = false;  // ... only while the region is still empty
  bool clears_skips = false;      // SKIP_TOP = SKIP_BOTTOM = 0
  bool resets_registers = false;  // Reg32 = 1, Reg46 = 30
  bool clears_reg36 = false;
  bool sets_reg19 = false;
  bool sends_now = false;
  bool prints_bin_mode = false;
};

BinModeUpdate bin_mode_update(Model model, uint32_t xbin, uint32_t ybin);

struct Region {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Region&) const = default;
};

// The members SetChipResolution reads.
struct ChipState {
  uint32_t camxbin = 1, camybin = 1;
  uint32_t camx = 0, camy = 0;  // the image the region is checked against
  Area effective{};             // onlyStartX/Y as they stand
  bool ignore_overscan = false;
};

// What SetChipResolution writes: the mode from the current bins (a strip's 1 x 99 reads 4x4),
// re-applied per the model's policy, and the region, moved by the effective start where the model
// shifts it while the overscan is ignored.
struct ResolutionUpdate {
  Region region{};
  const ModeRow* row = nullptr;  // nullptr: only the region changes
  BinMode mode = BinMode::k1x1;
  std::optional<ModeRow> generic{};  // generic bins: this row, the region the whole image
  uint32_t camxbin = 0, camybin = 0;
  bool readout = false;  // HBIN, VBIN, LineSize, VericalSize, psize, ExtraPixels, bins
  std::optional<uint32_t> top_down_lines{};  // VericalSize and camy in place of the row's
  bool image = false;
  bool areas = false;
  bool clears_skips = false;
  bool resets_registers = false;  // Reg32 = 1, Reg46 = 30
  bool sets_reg19 = false;
  bool chip_output_size = false;  // HAZELL's chipoutputsizex x chipoutputsizey = the readout
};

// Nullopt when the region leaves the current image, or under a top-down readout the mode's whole
// image (nothing changes then).
std::optional<ResolutionUpdate> chip_resolution(Model model, const ChipState& state, const Region& request);

// A window read as its own lines: SKIP_TOP lines skipped, VericalSize = the window's height, the
// rest of the mode's lines skipped after it; the region starts at line 0 of the readout. The
// mode's areas go with it; with the overscan ignored SKIP_TOP and the region's x move by the
// effective start.
struct SkipWindow {
  Region region{};
  Region unbinned{};  // the window in sensor pixels
  uint32_t line_size = 0, vertical_size = 0;
  uint16_t skip_top = 0, skip_bottom = 0;
  Area effective{}, overscan{};
};
// Nullopt when the window leaves the current image (camx x camy), or the mode's readout once moved
// by the effective start.
std::optional<SkipWindow> skip_window(Model model, const ChipState& state, const Region& request);

// Focus-strip skip counts: top = scale*y - offset, bottom = total - scale*y,
// clamped at the limits (the lower one tested first). Without a formula the
// counts between the limits stay.
struct SkipRule {
  uint32_t scale = 1;
  int32_t offset = 0;
  int32_t total = 0;
  int32_t below = 0;          // scale*y < below ...
  uint16_t below_bottom = 0;  // ... gives (0, below_bottom)
  int32_t above = 0;          // scale*y > above ...
  uint16_t above_top = 0;     // ... gives (above_top, 0)
  bool has_formula = true;
};

struct Skips {
  uint16_t top = 0, bottom = 0;
  bool operator==(const Skips&) const = default;
};

std::optional<Skips> strip_skips(const SkipRule& rule, int32_t focus_y);

// The rest of a model's focus strip. Every strip also sets the effective area and the region to
// (0, 0, image_width, 200).
struct StripRow {
  SkipRule skips{};
  uint8_t hbin = 1, vbin = 1;
  uint32_t line_size = 0, vertical_size = 0;
  uint32_t camxbin = 1, camybin = 1;
  std::optional<uint32_t> extra_pixels = std::nullopt;  // empty: kept
  uint32_t psize = 0;
  uint32_t image_width = 0, image_height = 0;
  bool sets_registers = true;  // Reg32, Speed, Reg46 below; otherwise kept
  uint8_t reg32 = 0, speed = 1, reg46 = 0;
  bool clears_reg36 = false;
  std::optional<uint16_t> reg19 = std::nullopt;  // empty: kept
  Area overscan{};
  std::optional<Area> effective = std::nullopt;  // empty: (0, 0, image_width, 200)
  bool sends_now = false;
  bool reports_error = false;  // the strip is set and the call still answers ZORVEX_ERROR
  // The strip's exposure is 30 ms shorter than the frame's (Reg36 0), unless that is 30 ms or
  // less (Reg36 1).
  bool shortens_exposure = false;
};

struct StripExposure {
  uint32_t exp_time_ms = 0;
  uint8_t reg36 = 0;
  bool operator==(const StripExposure&) const = default;
};
StripExposure strip_exposure(uint32_t frame_ms);

// Nullopt for models without a short strip (GINKGO crops its own, VIEWBALSAP and ELDER have none).
const std::optional<StripRow>& strip_row(Model model);

// GINKGO keeps the full 1x1 readout and crops 200 rows around 4y.
struct CroppedStrip {
  Region region{};
  Area overscan{};
};
CroppedStrip ginkgo_strip(int32_t focus_y);

}  // namespace zv::ccd
