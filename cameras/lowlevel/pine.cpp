// PINE's own code on the low-level-command layer: InitChipRegs, the bin areas, the geometry of
// both modes and the blanked stripe.
#include "cameras/lowlevel/pine.h"

#include <mutex>

#include "image/blank_ops.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kPineRefused = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint32_t kPineOutputWidth = 2496;
constexpr uint32_t kPineOutputHeight = 2080;
constexpr uint32_t kPineTrimLeft = 8;
constexpr uint32_t kPineTrimRight = 32;
constexpr uint32_t kPineTrimTop = 12;
constexpr uint32_t kPineTrimBottom = 0;
constexpr uint32_t kPineOverscanTop = 2;  // the overscan rows: from row 2 down to the image
constexpr uint32_t kPineStripeFirst = 2472;
constexpr uint32_t kPineStripeColumns = 8;
constexpr uint8_t kPineA0Single = 1;
constexpr uint32_t kPineSingleSpeed = 3;

// A single frame: the whole output, the region cut from it at the bins.
zv::Window pine_single_window(const zv::WindowKey& key) {
  const zv::Rect& r = key.request;
  const zv::Rect unbinned{r.x * key.xbin, r.y * key.ybin, r.width * key.xbin, r.height * key.ybin};
  return {.key = key,
          .output = {0, 0, kPineOutputWidth, kPineOutputHeight},
          .region = zv::clamp_to_output(unbinned, kPineOutputWidth, kPineOutputHeight),
          .image_width = r.width,
          .image_height = r.height,
          .unbinned = unbinned};
}

}  // namespace

namespace zv {

void pine_blank_stripe(ZORBASE& /*camera*/, const FrameSettings& settings, std::span<uint8_t> raw) {
  image::blank_columns({.data = raw.data(),
                        .bytes = raw.size(),
                        .width = settings.width,
                        .height = settings.height,
                        .bits = whole_bytes(settings.wire_bits)},
                       kPineStripeFirst, kPineStripeColumns);
}

}  // namespace zv

void PINE::set_bin_areas(uint32_t bin) {
  constexpr uint32_t kImageWidth = kPineOutputWidth - kPineTrimRight - kPineTrimLeft;
  onlyStartX = kPineTrimLeft / bin;
  onlyStartY = kPineTrimTop / bin;
  onlySizeX = kImageWidth / bin;
  onlySizeY = (kPineOutputHeight - kPineTrimBottom - kPineTrimTop) / bin;
  overScanStartX = kPineTrimLeft / bin;
  overScanStartY = kPineOverscanTop / bin;
  overScanSizeX = kImageWidth / bin;
  overScanSizeY = (kPineTrimTop - kPineOverscanTop) / bin;
}

int32_t PINE::init_camera(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|InitChipRegs|streammode %u", streammode);
  frame_drop.readnum = 0;
  const bool live = streammode == 1;
  // Live frames carry the image rows of the window only: the sensor is the image.
  ccdimagew = live ? kPineOutputWidth - kPineTrimRight - kPineTrimLeft : kPineOutputWidth;
  ccdimageh = live ? kPineOutputHeight - kPineTrimTop : kPineOutputHeight;
  cambits = chipoutputbits = live ? 8 : 16;
  usbspeed = live ? 0 : kPineSingleSpeed;
  ccdchipw = ccdpixelw * ccdimagew / 1000.0;
  ccdchiph = ccdpixelh * ccdimageh / 1000.0;
  LowLevelA0(handle, live ? 0 : kPineA0Single, 0, 0);
  if (IsChipHasFunction(CONTROL_SPEED) == 0) {
    if (const int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  }
  // The image at its current size from the origin. Live, that may not fit the smaller sensor (the
  // whole output of single frames, as after construction): the whole sensor then, rather than no
  // window, which would leave the live reader set up for nothing.
  if (SetChipResolution(handle, 0, 0, camx, camy) != 0) {
    const uint32_t width = ccdimagew / camxbin, height = ccdimageh / camybin;
    OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|InitChipRegs|%u x %u does not fit the sensor: the whole sensor, %u x %u",
                      camx, camy, width, height);
    if (const int32_t r = SetChipResolution(handle, 0, 0, width, height)) return r;
  }
  if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
    if (const int32_t r = SetChipBitsMode(handle, cambits)) return r;
  }
  return 0;
}

int32_t PINE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  const bool live = streammode == 1;
  // Live, the rows read are the region's at its bin from its first sensor row on: they must lie
  // on the sensor.
  const uint64_t rows_bin = live ? camybin : 1;
  if (uint64_t{x} + xsize > ccdimagew || (uint64_t{y} + ysize) * rows_bin > ccdimageh) return kPineRefused;
  const zv::WindowKey key = window_key(x, y, xsize, ysize);
  zv::Window w = pine_single_window(key);
  if (live) {
    const zv::lowlevel::LiveRowWindow lw = zv::lowlevel::live_row_window(zv::lowlevel::kPineLiveRows, key);
    w = lw.window;
    tell_rows(handle, key, lw.a2_rows, lw.a2_ystart);
  }
  // The region and output are set again for the same request (a shortcut that kept them could
  // leave a region unchecked against the output); the rest only for a new one.
  const bool same = same_as_last(key);
  if (!same)
    OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|SetChipResolution|last %u %u %u %u %u, now %u %u %u %u %u", lastx, lasty,
                      lastxsize, lastysize, lastcambit, x, y, xsize, ysize, cambits);
  apply_window(w);
  if (same) return 0;
  psize = static_cast<uint32_t>(uint64_t{cambits} * chipoutputsizey * chipoutputsizex / 8);
  totalp = 1;
  readp = 1;
  isresolutionupdate = 1;
  if (w.region.width != w.unbinned.width)
    OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|SetChipResolution|the width is reset to %u", chipoutputsizex);
  if (w.region.height != w.unbinned.height)
    OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|SetChipResolution|the height is reset to %u", chipoutputsizey);
  OutputDebugPrintf(kLogLevel, "ZORVEX|PINE|SetChipResolution|chip output %u x %u, region %u %u %u %u",
                    chipoutputsizex, chipoutputsizey, roixstart, roiystart, roixsize, roiysize);
  return 0;
}

int32_t PINE::SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  if (xbin == ybin && (xbin == 1 || xbin == 2)) {
    const bool one = xbin == 1;
    if (const int32_t refused = IsChipHasFunction(one ? CAM_BIN1X1MODE : CAM_BIN2X2MODE)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX | PINE | SetChipBinMode | IsChipHasFunction(CAM_BIN%sMODE) ?",
                        one ? "1X1" : "2X2");
      return refused;
    }
    camxbin = camybin = xbin;
    set_bin_areas(xbin);
    return 0;
  }
  if (const int32_t refused = IsChipHasFunction(CAM_BIN1X1MODE)) {
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX | PINE | SetChipBinMode | the settings not support,using the defaut binmode %u%u", xbin,
                      ybin);
    return refused;
  }
  camxbin = camybin = 1;
  return 0;
}
