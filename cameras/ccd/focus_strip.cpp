/*
 * Turns one strip row into camera state: registers and psize are written straight into the camera,
 * then a copy of its current window is edited and handed to apply_window, so window fields not set
 * here keep their values.
 */
#include "cameras/ccd/focus_strip.h"

#include <algorithm>
#include <climits>

#include "camera/window.h"
#include "camera/zorbase.h"

namespace zv::ccd {

// Clamped before the cast, so 3000000000 becomes 2147483647 instead of a negative row.
int32_t focus_row(uint32_t focusy) { return static_cast<int32_t>(std::min<uint32_t>(focusy, INT32_MAX)); }

void apply_strip(ZORBASE& camera, const StripRow& s, uint32_t focusy, StripExtent extent) {
  CCDREG& r = camera.ccdreg;
  // When no skips come back for this row, SKIP_TOP and SKIP_BOTTOM keep their earlier values.
  if (const auto skips = strip_skips(s.skips, focus_row(focusy))) {
    r.SKIP_TOP = skips->top;
    r.SKIP_BOTTOM = skips->bottom;
  }
  r.HBIN = s.hbin;
  r.VBIN = s.vbin;
  r.LineSize = static_cast<uint16_t>(s.line_size);
  r.VericalSize = static_cast<uint16_t>(s.vertical_size);
  if (s.extra_pixels) r.ExtraPixels = static_cast<uint16_t>(*s.extra_pixels);
  camera.psize = s.psize;
  if (s.sets_registers) {
    r.Reg32 = s.reg32;
    r.Speed = s.speed;
    r.Reg46 = s.reg46;
  }
  if (s.clears_reg36) r.Reg36 = 0;
  if (s.reg19) r.Reg19 = *s.reg19;
  Window w = camera.current_window();
  w.key.xbin = s.camxbin;
  w.key.ybin = s.camybin;
  w.image_width = s.image_width;
  w.image_height = s.image_height;
  if (extent.output) w.output = {0, 0, s.line_size, s.vertical_size};
  if (extent.region) w.region = {0, 0, s.image_width, kStripRows};
  w.overscan = rect(s.overscan);
  // A row without its own effective area gets the full image width by 200 lines.
  w.effective = rect(s.effective.value_or(Area{0, 0, s.image_width, kStripRows}));
  w.focus_strip = true;
  camera.apply_window(w);
}

}  // namespace zv::ccd
