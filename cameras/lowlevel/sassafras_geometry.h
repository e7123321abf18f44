// The row window of the SASSAFRAS-pattern cameras: a single frame is always read at the sensor's
// full width with the trim rows, and the region is cut out on the host; only the number of rows
// and the first row are programmed (LowLevelA2). Pure arithmetic over the model's constants.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/window.h"

namespace zv::lowlevel {

struct RowWindowRules {
  uint32_t width = 0;   // full sensor output, overscan columns included
  uint32_t height = 0;  // image rows, trim rows excluded
  uint32_t trim_left = 0, trim_right = 0, trim_top = 0, trim_bottom = 0;
  uint32_t overscan_columns = 0;  // of the overscan area reported to the caller
  uint32_t min_single_rows = 0;   // a single frame reads at least this many rows
  uint32_t ystart_offset = 0;     // YSTART = 2 * floor((y + offset) / 2) + 1
  uint32_t stream_roi_top = 0;    // first image row of a live frame
};

inline constexpr RowWindowRules kSassafrasRows{.width = 9600,
                                               .height = 6422,
                                               .trim_left = 24,
                                               .trim_right = 0,
                                               .trim_top = 34,
                                               .trim_bottom = 0,
                                               .overscan_columns = 10,
                                               .min_single_rows = 300,
                                               .ystart_offset = 25,
                                               .stream_roi_top = 34};

// A region in output (binned) pixels and what shapes it.
struct RowWindowRequest {
  uint32_t x = 0, y = 0, xsize = 0, ysize = 0;
  uint32_t xbin = 1, ybin = 1;
  bool stream = false;
  bool ignore_overscan = false;
  uint32_t bits = 16;  // cambits
};

// The camera's window (the areas are the bins', not the region's) and the rows LowLevelA2 reads.
struct RowWindow {
  Window window;
  uint16_t a2_rows = 0, a2_ystart = 0;  // LowLevelA2's Y and YSTART
  bool start_moved = false;  // the region ran past the output's right edge and was moved left
};

// Nullopt when the region, taken at its bins, leaves the sensor (a zero bin counts as 1).
std::optional<RowWindow> row_window(const RowWindowRules& rules, const RowWindowRequest& request);

// The effective and overscan areas reported at the given bins (integer division).
struct BinAreas {
  uint32_t only_start_x = 0, only_start_y = 0, only_size_x = 0, only_size_y = 0;
  uint32_t overscan_start_x = 0, overscan_start_y = 0, overscan_size_x = 0, overscan_size_y = 0;
  bool operator==(const BinAreas&) const = default;
};
BinAreas bin_areas(const RowWindowRules& rules, uint32_t xbin, uint32_t ybin);

}  // namespace zv::lowlevel
