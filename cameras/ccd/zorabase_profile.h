// The constants of one A-series model beyond its ModelProfile: its bin-mode rows and focus strip
// (ccd_modes, under the model's own Model value), its cooler, its filter wheel, its window setter and
// the few quirks of its bin-mode setter. Every model is one constexpr AseriesProfile next to its thin
// named class (zorabase_models.cpp); ZORABASE's bodies read only this.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/model_profile.h"
#include "cameras/ccd/ccd_modes.h"

namespace zv::ccd {

enum class AseriesCooler : uint8_t {
  kHost,            // the host PID step with the humidity read, kept off the USB during a readout
  kFirmwareForget,  // the camera regulates; a manual PWM forgets the target
  kFirmwareRead,    // the camera regulates; requests during a readout are ignored, the status read
};

enum class AseriesWheel : uint8_t {
  kNumber,     // 0xC1 with the order as a number
  kCharacter,  // 0xD0 with the order's character
};

enum class AseriesWindow : uint8_t {
  kFamily,          // 24 lines read above the window, SKIP_TOP in sensor lines
  kBinnedSkips,     // the family's, with the skips in binned lines
  kFromEffective,   // no extra lines, y from the top of the effective area, the mode's readout as bound
};

// How the bin-mode setter decides a request changes nothing.
enum class UnchangedBins : uint8_t {
  kAfter3x3,   // the bins after (3, 3) became (2, 2), unless a focus strip is set
  kAsAsked,    // the bins as asked, the focus strip not looked at
};

struct AseriesQuirks {
  UnchangedBins unchanged = UnchangedBins::kAfter3x3;
  // The line an unchanged request logs; null: none.
  const char* unchanged_log = "Binning mode seems not change.  lastcamxbin:%d wbin:%d";
  bool sets_reg32 = true;                 // Reg32 = 1 when a mode is programmed
  std::optional<uint8_t> reg46{};         // and Reg46, where the model sets it
  bool output_width_at_4x4 = false;       // chipoutputsizex = camx in 4x4 until a window is set
};

struct AseriesProfile {
  const ModelProfile& model;
  Model geometry;  // the bin-mode rows
  double chip_width = 0.0, chip_height = 0.0;  // mm
  uint32_t usbspeed = 1;
  AseriesCooler cooler = AseriesCooler::kFirmwareForget;
  AseriesWheel wheel = AseriesWheel::kCharacter;
  uint32_t cfw_slots = 7;
  AseriesWindow window = AseriesWindow::kFamily;
  AseriesQuirks quirks{};
  // The areas the constructor sets before InitChipRegs programs the 1x1 mode; empty: the 1x1 mode's.
  std::optional<Area> constructed_effective{};
  std::optional<Area> constructed_overscan{};
  // The 2x2 overscan area while (3, 3) is asked, where the model reports another one.
  std::optional<Area> overscan_3x3{};
  // The focus strip is the geometry's strip row (ccd_modes); without one SetFocusSetting does nothing.
};

}  // namespace zv::ccd
