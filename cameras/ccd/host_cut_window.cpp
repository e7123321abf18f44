/*
 * Keeps a window that is cut on the host as plain camera state: one function fills the starting
 * fields directly, the other checks a request and stores it through apply_window.
 */
#include "cameras/ccd/host_cut_window.h"

#include <mutex>

#include "camera/kit_access.h"
#include "camera/window.h"
#include "camera/zorbase.h"

namespace zv::ccd {

// Takes no lock, and camx and camy must already be set because the sizes are copied from them.
void start_with_whole_image(ZORBASE& camera) {
  ZORBASE& c = camera;
  c.roixstart = c.roiystart = 0;
  c.roixsize = c.camx;
  c.roiysize = c.camy;
  c.onlyStartX = c.onlyStartY = 0;
  c.onlySizeX = c.camx;
  c.onlySizeY = c.camy;
  c.overScanStartX = c.overScanStartY = c.overScanSizeX = c.overScanSizeY = 0;
}

int32_t store_host_cut_window(ZORBASE& camera, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize,
                              uint32_t limit_width, uint32_t limit_height, bool effective) {
  std::lock_guard settings(KitAccess::settings(camera));
  // In 64 bits: a sum past the image never wraps into it.
  if (uint64_t{x} + xsize > limit_width || uint64_t{y} + ysize > limit_height) return camera.refuse_window();
  // Starting from the current window keeps its overscan and, without `effective`, its effective
  // area.
  Window w = camera.current_window();
  w.key = camera.window_key(x, y, xsize, ysize);
  w.region = {x, y, xsize, ysize};
  if (effective) w.effective = Rect{0, 0, xsize, ysize};
  camera.apply_window(w);
  return 0;
}

}  // namespace zv::ccd
