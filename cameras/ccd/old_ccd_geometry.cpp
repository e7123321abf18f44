// The old CCD family's geometry operations: the bin mode, the region with its readout window and
// the focus strips, each writing what ccd_modes computes into the camera's members and ccdreg.
#include <cstdio>
#include <optional>

#include "camera/window.h"
#include "camera/zorbase.h"
#include "cameras/ccd/focus_strip.h"
#include "cameras/ccd/old_ccd_bodies.h"
#include "platform/log_level.h"

namespace zv::ccd {
namespace {

void put_area(const Area& a, uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) {
  x = a.x;
  y = a.y;
  width = a.width;
  height = a.height;
}

}  // namespace

// VericalSize and ExtraPixels are left to the callers, since each has its own rule for them:
// apply_bin_mode goes by the update's flags, set_resolution by a possible top-down line count, and
// ginkgo_focus takes no extra pixels.
void OldCcdBodies::apply_row_readout(const ModeRow& row) {
  CCDREG& r = cam_.ccdreg;
  r.HBIN = row.hbin;
  r.VBIN = row.vbin;
  r.LineSize = static_cast<uint16_t>(row.line_size);
  cam_.psize = row.psize;
}

void OldCcdBodies::apply_areas(const ModeRow& row, bool effective, bool overscan) {
  if (effective && row.effective)
    put_area(*row.effective, cam_.onlyStartX, cam_.onlyStartY, cam_.onlySizeX, cam_.onlySizeY);
  if (overscan && row.overscan)
    put_area(*row.overscan, cam_.overScanStartX, cam_.overScanStartY, cam_.overScanSizeX, cam_.overScanSizeY);
}

void OldCcdBodies::reset_registers() {
  cam_.ccdreg.Reg32 = 1;
  cam_.ccdreg.Reg46 = 30;
}

// Nothing in the camera changes until bin_mode_update has accepted the bins. Returns -1 for
// refused bins, 0 when the mode has no row or is not sent now, and otherwise what send_registers
// returns.
int32_t OldCcdBodies::set_bin_mode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  if (profile_.geometry == Model::kHazell)
    OutputDebugPrintf(kLogLevel, "ZORVEX|HAZELL|SetChipBinMode|wbin hbin %d %d", static_cast<int>(xbin),
                      static_cast<int>(ybin));
  const BinModeUpdate u = bin_mode_update(profile_.geometry, xbin, ybin);
  if (u.refused) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBinMode|bins %u %u refused", tag(), xbin, ybin);
    return -1;
  }
  if (!apply_bin_mode(u)) return 0;
  if (u.prints_bin_mode) {
    std::printf("Current bin mode is xbin:%d ybin:%d\n", static_cast<int>(cam_.camxbin),
                static_cast<int>(cam_.camybin));
    // A redirected stdout is buffered in blocks, so without the flush the line could appear much
    // later.
    std::fflush(stdout);
  }
  return u.sends_now ? send_registers(handle) : 0;
}

bool OldCcdBodies::apply_bin_mode(const BinModeUpdate& u) {
  // A generic row wins over the table's. The pointer may point into u, so it must not outlive it.
  // With neither row the function returns before leave_strip, and a strip in force stays in force.
  const ModeRow* row_in_use = u.generic ? &*u.generic : u.row;
  if (row_in_use == nullptr) return false;
  const ModeRow& row = *row_in_use;
  leave_strip();
  CCDREG& r = cam_.ccdreg;
  if (u.readout) apply_row_readout(row);
  // With vertical_size_if_unset a size already in the register survives: 0 is replaced by the
  // row's value, while 500 stays 500.
  if (u.vertical_size || (u.vertical_size_if_unset && r.VericalSize == 0))
    r.VericalSize = static_cast<uint16_t>(row.vertical_size);
  if (u.extra_pixels) r.ExtraPixels = static_cast<uint16_t>(*u.extra_pixels);
  // Stored as the bins asked: a strip after this leaves them, and a window after it comes back.
  Window w = cam_.current_window();
  w.key.xbin = u.camxbin;
  w.key.ybin = u.camybin;
  if (u.image) {
    w.image_width = row.image_width;
    w.image_height = row.image_height;
  }
  w.effective = u.effective_area && row.effective ? std::optional(rect(*row.effective)) : std::nullopt;
  w.overscan = u.overscan_area && row.overscan ? std::optional(rect(*row.overscan)) : std::nullopt;
  // Has to follow the image size above, since the region is cut from w's own width and height.
  // With whole_image_region_if_unset, a region with either side 0 counts as unset, so 800 x 0 is
  // replaced and 800 x 600 is kept.
  if (u.whole_image_region || (u.whole_image_region_if_unset && (w.region.width == 0 || w.region.height == 0)))
    w.region = {0, 0, w.image_width, w.image_height};
  cam_.apply_window(w);
  if (u.clears_skips) r.SKIP_TOP = r.SKIP_BOTTOM = 0;
  if (u.resets_registers) reset_registers();
  if (u.clears_reg36) r.Reg36 = 0;
  if (u.sets_reg19) r.Reg19 = 1;
  return true;
}

// Works the mode out again from the last bins asked and applies nothing. Each axis falls back by
// itself: 0 and 2 give 1 and 2.
BinModeUpdate OldCcdBodies::asked_mode() const {
  // A strip before any bins were asked goes back to 1x1.
  const auto asked = [](uint32_t bin) { return bin != 0 ? bin : 1u; };
  return bin_mode_update(profile_.geometry, asked(cam_.lastcamxbin), asked(cam_.lastcamybin));
}

// The state a new window is checked against. During a strip the camera's members describe the
// strip, so the bins, image size and effective area come from the mode that end_strip_for_window
// will bring back. This lets the check run while the strip is still in place.
ChipState OldCcdBodies::window_state() const {
  ChipState state{.camxbin = cam_.camxbin,
                  .camybin = cam_.camybin,
                  .camx = cam_.camx,
                  .camy = cam_.camy,
                  .effective = {cam_.onlyStartX, cam_.onlyStartY, cam_.onlySizeX, cam_.onlySizeY},
                  .ignore_overscan = cam_.isignoreoverscan != 0};
  if (!in_strip_) return state;
  const BinModeUpdate u = asked_mode();
  const ModeRow* row = u.generic ? &*u.generic : u.row;
  // With no mode to go back to, the window is checked against the members as they stand.
  if (u.refused || row == nullptr) return state;
  state.camxbin = u.camxbin;
  state.camybin = u.camybin;
  state.camx = row->image_width;
  state.camy = row->image_height;
  if (u.effective_area && row->effective) state.effective = *row->effective;
  return state;
}

// Puts the asked bin mode back before a window is set. apply_bin_mode leaves the strip itself, so
// the last call matters when the mode was refused or has no row; otherwise it finds in_strip_
// already false and does nothing.
void OldCcdBodies::end_strip_for_window() {
  if (in_strip_) {
    const BinModeUpdate u = asked_mode();
    if (!u.refused) apply_bin_mode(u);
  }
  leave_strip();
}

// Fills the camera's members and ccdreg without sending them, so the handle goes unused. A refused
// window returns -1 before the strip is ended, which leaves the strip and the registers as they
// were.
int32_t OldCcdBodies::set_resolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  if (geometry(profile_.geometry).resolution_policy == ResolutionPolicy::kSkipWindow)
    return set_skip_window(x, y, xsize, ysize);
  const auto u = chip_resolution(profile_.geometry, window_state(), Region{x, y, xsize, ysize});
  if (!u) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy", tag());
    return -1;
  }
  if (profile_.logs_routine && u->areas) {
    const int bin = static_cast<int>(u->camxbin);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitBIN%d%dMode|x y xsize ysize %d %d %d %d", tag(), bin, bin,
                      static_cast<int>(x), static_cast<int>(y), static_cast<int>(xsize), static_cast<int>(ysize));
  }
  // Must come before current_window() and the register writes below: it can reapply a whole bin
  // mode, which would overwrite them.
  end_strip_for_window();
  // What the mode leaves alone stays as it stands.
  Window w = cam_.current_window();
  w.key = cam_.window_key(x, y, xsize, ysize);
  w.effective = w.overscan = std::nullopt;
  w.region = {u->region.x, u->region.y, u->region.width, u->region.height};
  CCDREG& r = cam_.ccdreg;
  const ModeRow* row_in_use = u->generic ? &*u->generic : u->row;
  if (row_in_use != nullptr) {
    const ModeRow& row = *row_in_use;
    // A top-down readout ends with the window's last line.
    const uint32_t lines = u->top_down_lines.value_or(row.vertical_size);
    if (u->readout) {
      apply_row_readout(row);
      r.VericalSize = static_cast<uint16_t>(lines);
      r.ExtraPixels = static_cast<uint16_t>(row.extra_pixels);
      w.key.xbin = u->camxbin;
      w.key.ybin = u->camybin;
    }
    if (u->image) {
      w.image_width = row.image_width;
      w.image_height = u->top_down_lines.value_or(row.image_height);
    }
    if (u->areas && row.effective) w.effective = rect(*row.effective);
    if (u->areas && row.overscan) w.overscan = rect(*row.overscan);
    // Comes after the readout block on purpose: the row's full vertical size replaces a top-down
    // count written there.
    if (u->chip_output_size) {
      w.output.width = row.line_size;
      w.output.height = row.vertical_size;
      r.VericalSize = static_cast<uint16_t>(row.vertical_size);
    }
  }
  if (u->clears_skips) r.SKIP_TOP = r.SKIP_BOTTOM = 0;
  if (u->resets_registers) reset_registers();
  if (u->sets_reg19) r.Reg19 = 1;
  cam_.apply_window(w);
  return 0;
}

bool OldCcdBodies::has_focus_strip() const {
  // Ginkgo is named apart because set_focus sends it to ginkgo_focus without looking at strip_row.
  return strip_row(profile_.geometry).has_value() || profile_.geometry == Model::kGinkgo;
}

// A return of -1 has two meanings. Without a strip row nothing was changed; with reports_error the
// strip has been applied, and sent if sends_now is set, all the same.
int32_t OldCcdBodies::set_focus(uint64_t handle, uint32_t focusy) {
  if (profile_.geometry == Model::kGinkgo) return ginkgo_focus(handle, focusy);
  const auto& strip = strip_row(profile_.geometry);
  if (!strip) return -1;
  const StripRow& s = *strip;
  apply_strip(cam_, s, focusy, {.region = true});
  in_strip_ = true;
  if (s.shortens_exposure) {
    // From the frame's exposure at every call, so that strips set again do not shorten it again.
    const StripExposure e = strip_exposure(exposure_ms());
    cam_.ccdreg.ExpTime = e.exp_time_ms;
    cam_.ccdreg.Reg36 = e.reg36;
    // Tells leave_strip that ExpTime and Reg36 need restoring; other strips leave both alone.
    strip_shortened_ = true;
  }
  if (s.sends_now) send_registers(handle);
  return s.reports_error ? -1 : 0;
}

// Undoes in ccdreg what a strip changed, without sending it. Clearing the flags first-time round
// makes a repeated call harmless, so callers need not know whether a strip is set.
void OldCcdBodies::leave_strip() {
  if (!in_strip_) return;
  in_strip_ = false;
  cam_.ccdreg.Speed = static_cast<uint8_t>(cam_.usbspeed);
  if (!strip_shortened_) return;
  strip_shortened_ = false;
  cam_.ccdreg.ExpTime = exposure_ms();
  cam_.ccdreg.Reg36 = 0;
}

// Only the window's lines: the camera skips the lines above and below it.
int32_t OldCcdBodies::set_skip_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // Captures by reference, so the END call prints the values as changed since Begin.
  const auto log_state = [&](const char* when) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s|roixstart,roiystart,roixsize,roiysize %d %d %d %d",
                      tag(), when, static_cast<int>(cam_.roixstart), static_cast<int>(cam_.roiystart),
                      static_cast<int>(cam_.roixsize), static_cast<int>(cam_.roiysize));
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX|%s|SetChipResolution|%s|LineSize,VericalSize,SKIP_TOP,SKIP_BOTTOM %d %d %d %d", tag(),
                      when, cam_.ccdreg.LineSize, cam_.ccdreg.VericalSize, cam_.ccdreg.SKIP_TOP,
                      cam_.ccdreg.SKIP_BOTTOM);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s|camxbin,camybin,camx,camy %d %d %d %d", tag(), when,
                      static_cast<int>(cam_.camxbin), static_cast<int>(cam_.camybin), static_cast<int>(cam_.camx),
                      static_cast<int>(cam_.camy));
  };
  log_state("Begin");
  const auto sw = skip_window(profile_.geometry, window_state(), Region{x, y, xsize, ysize});
  if (!sw) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy", tag());
    return -1;
  }
  // Placed after the check, so a refused window keeps the strip, and before the writes below,
  // because reapplying the bin mode may set VericalSize and clear both skips.
  end_strip_for_window();
  Window w = cam_.current_window();
  w.key = cam_.window_key(x, y, xsize, ysize);
  w.region = {sw->region.x, sw->region.y, sw->region.width, sw->region.height};
  w.unbinned = {sw->unbinned.x, sw->unbinned.y, sw->unbinned.width, sw->unbinned.height};
  w.output = {0, 0, sw->line_size, sw->vertical_size};
  w.effective = rect(sw->effective);
  w.overscan = rect(sw->overscan);
  CCDREG& r = cam_.ccdreg;
  // HBIN, VBIN and LineSize are not written here: they stay as the bin mode set them.
  r.VericalSize = static_cast<uint16_t>(sw->vertical_size);
  r.SKIP_TOP = sw->skip_top;
  r.SKIP_BOTTOM = sw->skip_bottom;
  cam_.apply_window(w);
  log_state("END");
  return 0;
}

// The full 1x1 readout; the strip is cropped from it.
int32_t OldCcdBodies::ginkgo_focus(uint64_t handle, uint32_t focusy) {
  const ModeRow& row = *geometry(Model::kGinkgo).modes[0];
  CCDREG& r = cam_.ccdreg;
  apply_row_readout(row);
  r.VericalSize = static_cast<uint16_t>(row.vertical_size);
  r.ExtraPixels = 0;
  r.SKIP_TOP = r.SKIP_BOTTOM = 0;
  reset_registers();
  const CroppedStrip s = ginkgo_strip(focus_row(focusy));
  Window w = cam_.current_window();
  // The bins asked earlier are not consulted here; asked_mode() finds them in lastcamxbin and
  // lastcamybin when a window ends the strip.
  w.key.xbin = w.key.ybin = 1;
  w.image_width = row.image_width;
  w.image_height = row.image_height;
  w.region = {s.region.x, s.region.y, s.region.width, s.region.height};
  // The effective area starts at 0, 0 and has the strip's size, while the region above keeps the
  // strip's place in the full image.
  w.effective = Rect{0, 0, s.region.width, kStripRows};
  w.overscan = rect(s.overscan);
  w.focus_strip = true;
  cam_.apply_window(w);
  in_strip_ = true;
  send_registers(handle);
  return 0;
}

}  // namespace zv::ccd
