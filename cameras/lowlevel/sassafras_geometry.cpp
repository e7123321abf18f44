#include "cameras/lowlevel/sassafras_geometry.h"

#include <algorithm>

namespace zv::lowlevel {
namespace {

uint32_t shaped_rows(const RowWindowRules& rules, uint32_t image_rows) {
  const uint32_t n = rules.trim_top + rules.trim_bottom + rules.trim_bottom_extra + image_rows;
  switch (rules.single_rows) {
    case SingleRows::AsCounted: return n;
    case SingleRows::UpToEight: return (n + 7) / 8 * 8;
    case SingleRows::FourPlusTwo: return 4 * ((n + 1) / 4) + 2;
  }
  return n;
}

uint16_t ystart(const RowWindowRules& rules, uint32_t offset_row) {
  // The sum is taken at 16 bits before it is shaped, as the register holds it.
  const auto row = static_cast<uint16_t>(offset_row);
  return rules.ystart_form == YStartForm::Offset ? row : static_cast<uint16_t>(2 * (row / 2) + 1);
}

}  // namespace

uint32_t single_frame_rows(const RowWindowRules& rules, uint32_t image_rows) {
  const uint32_t rows = shaped_rows(rules, image_rows);
  if (rows >= rules.min_single_rows) return rows;
  return rules.raised_single_rows != 0 ? rules.raised_single_rows : rules.min_single_rows;
}

uint32_t stream_frame_rows(const RowWindowRules& rules, uint32_t image_rows) {
  switch (rules.stream_rows) {
    case StreamRows::TopAndImage: return image_rows + rules.trim_top;
    case StreamRows::AllTrims: return rules.trim_top + rules.trim_bottom + rules.trim_bottom_extra + image_rows;
    case StreamRows::SingleForm: return shaped_rows(rules, image_rows);
  }
  return image_rows + rules.trim_top;
}

std::optional<RowWindow> row_window(const RowWindowRules& rules, const RowWindowRequest& r) {
  const uint64_t xbin = std::max<uint32_t>(r.xbin, 1);
  const uint64_t ybin = std::max<uint32_t>(r.ybin, 1);
  // In 64 bits: a wrapped 32-bit sum would pass. The rows read are unbinned, so y is checked at
  // the bins; in x a region that becomes the full width needs only to lie on the sensor.
  const uint64_t x_bin = rules.wide_region == WideRegion::MoveStartBack ? xbin : 1;
  if ((uint64_t{r.x} + r.xsize) * x_bin > rules.width || (uint64_t{r.y} + r.ysize) * ybin > rules.height)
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
    w.output.height = stream_frame_rows(rules, w.unbinned.height);
    w.region.y = rules.stream_roi_top;
    w.region.x = w.unbinned.x + rules.stream_roi_left;
  } else {
    w.output.height = single_frame_rows(rules, w.unbinned.height);
    w.region.y = rules.trim_top;
    w.region.x = r.ignore_overscan ? w.unbinned.x + rules.trim_left : w.unbinned.x;
  }
  rw.a2_rows = static_cast<uint16_t>(w.output.height);
  rw.ystart_row = w.unbinned.y + rules.ystart_offset;
  rw.a2_ystart = ystart(rules, rw.ystart_row);
  if (uint64_t{w.region.x} + w.region.width > w.output.width) {
    if (rules.wide_region == WideRegion::FullWidth) {
      // The image delivered is the whole width at the bins: the size reported follows it.
      w.region.x = 0;
      w.region.width = w.output.width;
      w.image_width = static_cast<uint32_t>(w.output.width / xbin);
      rw.made_full_width = true;
    } else {
      // Skipping the overscan pushes a full-width region past the edge: it keeps its width and
      // starts further left, never before column 0 (its width fits, by the check above).
      w.region.x = w.output.width - std::min(w.region.width, w.output.width);
      rw.start_moved = true;
    }
  }
  return rw;
}

BinAreas bin_areas(const RowWindowRules& rules, uint32_t xbin, uint32_t ybin) {
  xbin = std::max<uint32_t>(xbin, 1);
  ybin = std::max<uint32_t>(ybin, 1);
  uint32_t rows = rules.height - rules.trim_bottom;
  switch (rules.effective_rows) {
    case EffectiveRows::LessTopAndBottom: rows -= rules.trim_top; break;
    case EffectiveRows::LessBottom: break;
    case EffectiveRows::LessBottomAndExtra: rows -= rules.trim_bottom_extra; break;
  }
  BinAreas a;
  a.only_start_x = rules.trim_left / xbin;
  a.only_start_y = rules.effective_start_y;
  a.only_size_x = (rules.width - rules.trim_right - rules.trim_left) / xbin;
  a.only_size_y = rows / ybin;
  if (rules.overscan_columns != 0) {
    a.overscan_size_x = rules.overscan_columns / xbin;
    a.overscan_size_y = a.only_size_y;
  }
  return a;
}

}  // namespace zv::lowlevel
