#include "cameras/lowlevel/sassafras_geometry.h"

#include <algorithm>

namespace zv::lowlevel {

std::optional<RowWindow> row_window(const RowWindowRules& rules, const RowWindowRequest& r) {
  const uint64_t xbin = std::max<uint32_t>(r.xbin, 1);
  const uint64_t ybin = std::max<uint32_t>(r.ybin, 1);
  // In 64 bits and at the bins: the sizes read are unbinned, and a wrapped 32-bit sum would pass.
  if ((uint64_t{r.x} + r.xsize) * xbin > rules.width || (uint64_t{r.y} + r.ysize) * ybin > rules.height)
    return std::nullopt;

  RowWindow w;
  w.unbinned_x = static_cast<uint32_t>(r.x * xbin);
  w.unbinned_y = static_cast<uint32_t>(r.y * ybin);
  w.unbinned_xsize = static_cast<uint32_t>(r.xsize * xbin);
  w.unbinned_ysize = static_cast<uint32_t>(r.ysize * ybin);
  w.output_width = rules.width;
  if (r.stream) {
    w.output_height = w.unbinned_ysize + rules.trim_top;
    w.roi_y = rules.stream_roi_top;
    w.roi_x = w.unbinned_x;
  } else {
    w.output_height = std::max(rules.trim_top + rules.trim_bottom + w.unbinned_ysize, rules.min_single_rows);
    w.roi_y = rules.trim_top;
    w.roi_x = r.ignore_overscan ? w.unbinned_x + rules.trim_left : w.unbinned_x;
  }
  w.roi_xsize = w.unbinned_xsize;
  w.roi_ysize = w.unbinned_ysize;
  w.a2_rows = static_cast<uint16_t>(w.output_height);
  const auto offset_row = static_cast<uint16_t>(w.unbinned_y + rules.ystart_offset);
  w.a2_ystart = static_cast<uint16_t>(2 * (offset_row / 2) + 1);
  // Skipping the overscan pushes a full-width region past the edge: it keeps its width and
  // starts further left, never before column 0 (its width fits, by the check above).
  if (uint64_t{w.roi_x} + w.roi_xsize > w.output_width) {
    w.roi_x = w.output_width - w.roi_xsize;
    w.start_moved = true;
  }
  return w;
}

BinAreas bin_areas(const RowWindowRules& rules, uint32_t xbin, uint32_t ybin) {
  xbin = std::max<uint32_t>(xbin, 1);
  ybin = std::max<uint32_t>(ybin, 1);
  BinAreas a;
  a.only_start_x = rules.trim_left / xbin;
  a.only_size_x = (rules.width - rules.trim_right - rules.trim_left) / xbin;
  a.only_size_y = (rules.height - rules.trim_bottom - rules.trim_top) / ybin;
  a.overscan_size_x = rules.overscan_columns / xbin;
  a.overscan_size_y = a.only_size_y;
  return a;
}

}  // namespace zv::lowlevel
