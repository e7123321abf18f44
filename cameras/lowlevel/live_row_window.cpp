/*
 * Turns a region in binned pixels into the rows the camera reads and the image's place within
 * them.
 */
#include "cameras/lowlevel/live_row_window.h"

#include <algorithm>

namespace zv::lowlevel {

LiveRowWindow live_row_window(const LiveRowRules& rules, const WindowKey& key) {
  const Rect& r = key.request;
  const uint32_t xbin = std::max<uint32_t>(key.xbin, 1);
  const uint32_t ybin = std::max<uint32_t>(key.ybin, 1);
  LiveRowWindow lw;
  Window& w = lw.window;
  w.key = key;
  w.image_width = r.width;
  w.image_height = r.height;
  w.unbinned = {r.x * xbin, r.y * ybin, r.width * xbin, r.height * ybin};
  // With LAUREL's rules, 600 rows at bin 2 from y 100 read 34 + 1200 = 1234 rows, starting at
  // sensor row 200.
  w.output = {0, 0, rules.width, rules.extra_rows + w.unbinned.height};
  // The top is image_top without y, since reading already starts at the region's first row.
  w.region = clamp_to_output({w.unbinned.x + rules.image_left, rules.image_top, w.unbinned.width, w.unbinned.height},
                             w.output.width, w.output.height);
  lw.a2_rows = static_cast<uint16_t>(w.output.height);
  lw.a2_ystart = static_cast<uint16_t>(w.unbinned.y);
  return lw;
}

}  // namespace zv::lowlevel
