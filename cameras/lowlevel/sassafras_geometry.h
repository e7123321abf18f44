// The row window of the SASSAFRAS-pattern cameras: a single frame is always read at the sensor's
// full width with the trim rows, and the region is cut out on the host; only the number of rows
// and the first row are programmed (LowLevelA2). Pure arithmetic over the model's constants: the
// models differ only in the numbers and forms of RowWindowRules.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/window.h"

namespace zv::lowlevel {

// The rows a single frame reads before any floor: T + B + E + h, then shaped.
enum class SingleRows : uint8_t {
  AsCounted,      // T + B + E + h
  UpToEight,      // rounded up to a multiple of 8
  FourPlusTwo,    // 4 * floor((n + 1) / 4) + 2
};

// The rows a live frame reads.
enum class StreamRows : uint8_t {
  TopAndImage,  // h + T: the rows below the image are not read
  AllTrims,     // T + B + E + h
  SingleForm,   // the single-frame rule without its floor
};

// What LowLevelA2's YSTART is made of (y = the unbinned first row).
enum class YStartForm : uint8_t {
  OddFromOffset,  // 2 * floor((y + offset) / 2) + 1
  Offset,         // y + offset
};

// A region that runs past the output's right edge.
enum class WideRegion : uint8_t {
  MoveStartBack,  // keeps its width and starts further left; refused in x at the bins
  FullWidth,      // becomes the whole output width; only the unbinned request is checked in x
};

// The rows onlySizeY leaves out of the image rows H.
enum class EffectiveRows : uint8_t {
  LessTopAndBottom,    // (H - B - T) / by
  LessBottom,          // (H - B) / by
  LessBottomAndExtra,  // (H - B - E) / by
};

struct RowWindowRules {
  uint32_t width = 0;   // full sensor output, overscan columns included
  uint32_t height = 0;  // image rows, trim rows excluded
  uint32_t trim_left = 0, trim_right = 0, trim_top = 0, trim_bottom = 0;
  uint32_t trim_bottom_extra = 0;  // further rows read below the image (E)
  uint32_t overscan_columns = 0;   // of the overscan area reported to the caller (0: no area)
  SingleRows single_rows = SingleRows::AsCounted;
  uint32_t min_single_rows = 0;    // a single frame reads at least this many rows ...
  uint32_t raised_single_rows = 0; // ... becoming this many below it (0: the floor itself)
  StreamRows stream_rows = StreamRows::TopAndImage;
  YStartForm ystart_form = YStartForm::OddFromOffset;
  uint32_t ystart_offset = 0;
  uint32_t stream_roi_top = 0;   // first image row of a live frame
  uint32_t stream_roi_left = 0;  // columns a live frame's image starts in (its overscan)
  WideRegion wide_region = WideRegion::MoveStartBack;
  EffectiveRows effective_rows = EffectiveRows::LessTopAndBottom;
  uint32_t effective_start_y = 0;  // onlyStartY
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
  uint32_t ystart_row = 0;   // y + offset before it is shaped, for the log line
  bool start_moved = false;  // the region ran past the output's right edge and was moved left
  bool made_full_width = false;  // ... or became the whole output width
};

// Nullopt when the region leaves the sensor: in y always at the bins (the rows read are
// unbinned), in x at the bins where the start would move back, else as requested (a zero bin
// counts as 1).
std::optional<RowWindow> row_window(const RowWindowRules& rules, const RowWindowRequest& request);

// The rows a single frame reads for `image_rows` unbinned image rows, and a live frame.
uint32_t single_frame_rows(const RowWindowRules& rules, uint32_t image_rows);
uint32_t stream_frame_rows(const RowWindowRules& rules, uint32_t image_rows);

// The effective and overscan areas reported at the given bins (integer division).
struct BinAreas {
  uint32_t only_start_x = 0, only_start_y = 0, only_size_x = 0, only_size_y = 0;
  uint32_t overscan_start_x = 0, overscan_start_y = 0, overscan_size_x = 0, overscan_size_y = 0;
  bool operator==(const BinAreas&) const = default;
};
BinAreas bin_areas(const RowWindowRules& rules, uint32_t xbin, uint32_t ybin);

}  // namespace zv::lowlevel
