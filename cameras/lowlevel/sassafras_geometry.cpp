#include "cameras/lowlevel/sassafras_geometry.h"

#include <algorithm>

namespace zv::lowlevel {

std::optional<RowWindow> row_window(const RowWindowRules& rules, const RowWindowRequest& r) {
  const uint64_t xbin = std::max<uint32_t>(r.xbin, 1);
  const uint64_t ybin = std::max<uint32_t>(r.ybin, 1);
  // In 64 bits and at the bins: the sizes read are unbinned, and a wrapped 32-bit sum would pass.
  if ((uint64_t{r.x} + r.xsize) * xbin > rules.width || (uint64_t{r.y} + r.ysize) * ybin > rules.height)
    return std::nullopt;

  RowWindow rw;
  Window& w = rw.window;
  w.key = {.request = {r.x, r.y, r.xsize, r.ysize}, .xbin = r.xbin, .ybin = r.ybin, .bits = r.bits, .stream = r.stream};
  w.image_width = r.xsize;
  w.image_height = r.ysize;
  w.unbinned = {static_cast<uint32_t>(r.x * xbin), static_cast<uint32_t>(r.y * ybin),
                static_cast<uint32_t>(r.xsize * xbin), static_cast<uint32_t>(r.ysize * ybin)};
  w.output.width = rules.width;
  w.region.width = w.unbinned.width;
  w.region.height = w.unbinned.height;
  if (r.stream) {
    w.output.height = w.unbinned.height + rules.trim_top;
    w.region.y = rules.stream_roi_top;
    w.region.x = w.unbinned.x;
  } else {
    w.output.height = std::max(rules.trim_top + rules.trim_bottom + w.unbinned.height, rules.min_single_rows);
    w.region.y = rules.trim_top;
    w.region.x = r.ignore_overscan ? w.unbinned.x + rules.trim_left : w.unbinned.x;
  }
  rw.a2_rows = static_cast<uint16_t>(w.output.height);
  const auto offset_row = static_cast<uint16_t>(w.unbinned.y + rules.ystart_offset);
  rw.a2_ystart = static_cast<uint16_t>(2 * (offset_row / 2) + 1);
  // Skipping the overscan pushes a full-width region past the edge: it keeps its width and
  // starts further left, never before column 0 (its width fits, by the check above).
  if (uint64_t{w.region.x} + w.region.width > w.output.width) {
    w.region.x = w.output.width - w.region.width;
    rw.start_moved = true;
  }
  return rw;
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
