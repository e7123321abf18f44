// ZORBASE's window stores: one window into the geometry members and the record of what the camera
// was told, and the "same as last time" test every family's SetChipResolution shortcut asks.
#include <mutex>

#include "camera/zorbase.h"
#include "platform/log_level.h"

namespace {

// Writes four plain integers one after another, so the caller must hold the settings lock or a
// reader could see a mix of two windows.
void put(const zv::Rect& r, uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) {
  x = r.x;
  y = r.y;
  width = r.width;
  height = r.height;
}

// The last request forgotten: asking for it again is a change.
void clear_last_request(ZORBASE& c) {
  c.lastx = c.lasty = c.lastxsize = c.lastysize = c.lastcambit = c.lastcamxbin = c.lastcamybin = 0;
}

}  // namespace

// The geometry and the record of what was told change under one lock, so current_window cannot see
// one without the other.
void ZORBASE::apply_window(const zv::Window& w) {
  std::lock_guard lock(settings_lock());
  camxbin = w.key.xbin;
  camybin = w.key.ybin;
  camx = w.image_width;
  camy = w.image_height;
  put(w.output, chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  put(w.region, roixstart, roiystart, roixsize, roiysize);
  put(w.unbinned, unbinningx, unbinningy, unbinningxsize, unbinningysize);
  // An area the window does not carry keeps its earlier values instead of being cleared.
  if (w.effective) put(*w.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  if (w.overscan) put(*w.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  put(w.key.request, lastx, lasty, lastxsize, lastysize);
  lastcambit = w.key.bits;
  // A focus strip leaves the last binning as it was and is recorded without a key, as its request
  // does not describe an ordinary window.
  if (!w.focus_strip) {
    lastcamxbin = w.key.xbin;
    lastcamybin = w.key.ybin;
    kit_.told.tell_window(w.key);
  } else {
    kit_.told.tell_unkeyed_strip();
  }
}

zv::Window ZORBASE::current_window() const {
  std::lock_guard lock(settings_lock());
  // window_key takes the settings lock again while this method holds it, so that lock has to be
  // recursive. The request is the last one made, but binning, depth and stream mode are the
  // present ones.
  return {.key = window_key(lastx, lasty, lastxsize, lastysize),
          .output = {chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey},
          .region = {roixstart, roiystart, roixsize, roiysize},
          .image_width = camx,
          .image_height = camy,
          .unbinned = {unbinningx, unbinningy, unbinningxsize, unbinningysize},
          .effective = zv::Rect{onlyStartX, onlyStartY, onlySizeX, onlySizeY},
          .overscan = zv::Rect{overScanStartX, overScanStartY, overScanSizeX, overScanSizeY}};
}

// All parts besides the rectangle come from the current settings. The same 1000 x 800 request
// therefore gives a different key once binning, bit depth or stream mode has changed, and is not
// taken for a repeat.
zv::WindowKey ZORBASE::window_key(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  std::lock_guard lock(settings_lock());
  return {.request = {x, y, width, height}, .xbin = camxbin, .ybin = camybin, .bits = cambits, .stream = streammode == 1};
}

bool ZORBASE::same_as_last(const zv::WindowKey& key) const {
  std::lock_guard lock(settings_lock());
  // The told record decides, not the last* members, so both must be cleared together, as
  // forget_last_window does.
  return kit_.told.repeats_window(key);
}

void ZORBASE::forget_last_window() {
  std::lock_guard lock(settings_lock());
  clear_last_request(*this);
  kit_.told.forget();
}

void ZORBASE::keep_focus_strip(const zv::FocusStrip& strip) {
  std::lock_guard lock(settings_lock());
  // Clearing comes with the strip so that the next full request counts as a change.
  clear_last_request(*this);
  kit_.told.tell_focus_strip(strip);
}

// The bounds test is the caller's; this only logs the limits and gives the error code, leaving the
// stored window unchanged.
int32_t ZORBASE::refuse_window() const {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetChipResolution|x + xsize > %u || y + ysize > %u", log_tag(), ccdimagew,
                    ccdimageh);
  return static_cast<int32_t>(ZORVEX_ERROR);
}
