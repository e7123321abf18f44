#include "cameras/usb3/kiteguavac.h"

#include <mutex>

#include "camera/camera_registry.h"
#include "camera/live_session.h"
#include "camera/region_check.h"
#include "camera/window.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;

constexpr uint32_t kWidth = 1952;
constexpr uint32_t kHeight = 1237;
// The sensor's whole output: single frames, and stream windows from 320 x 240 below the full size.
constexpr zv::Rect kFullOutput{0, 0, 3096, 2095};
constexpr uint32_t kSmallWidth = 320;
constexpr uint32_t kSmallHeight = 240;
constexpr uint32_t kFocusWidth = 728;
constexpr uint32_t kFocusImageHeight = 512;
constexpr uint32_t kFocusStripHeight = 200;
// 0xD1 [0] 8-bit, [1] 16-bit samples on the wire.
constexpr uint8_t kRequestSampleWidth = zv::kRequestLowLevel;
constexpr int32_t kBayerCode = 4;

// clang-format off
constexpr zv::ControlRange kGuavaRanges[] = {
    {.id = CONTROL_GAIN, .min = 0.0, .max = 100.0, .step = 1.0, .initial = 30.0},
    // A range for a control the camera does not offer: kept as the camera answers it.
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 511.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0, .initial = 20000.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 2.0, .step = 1.0, .initial = 0.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 12.0, .step = 2.0, .initial = 8.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 255.0, .step = 1.0, .initial = 30.0},
};
// clang-format on

constexpr zv::ModelProfile kKiteGuavaC{
    .identity = {.camera_type = 4031, .class_name = "KITEGUAVAC"},
    // No mosaic is kept (bayerpattern 0): frames are never read, so memory and demosaic are a mono
    // camera's; CAM_BAYERPATTERN answers the camera's fixed code.
    .geometry = {.width = kWidth, .height = kHeight, .pixel_width_um = 2.4, .pixel_height_um = 2.4},
    .controls = kGuavaRanges,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_EXPOSETIME,
                     CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CAM_GUIDERPORT, CAM_BAYERPATTERN, CONTROL_AMPV,
                     CONTROL_VCAM, CAM_SINGLEFRAME, CAM_LIVEFRAME, CAM_COLORBUFFER},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64},
    .flags = {.usb3 = true},
};

// The chip output of a window: the full size at the sensor's size, the whole output otherwise,
// and in stream mode a small window keeps the output it had.
zv::Rect chip_output(bool stream, uint32_t xsize, uint32_t ysize, const zv::Rect& current) {
  if (!stream) return kFullOutput;
  if (xsize >= kWidth && ysize >= kHeight) return {0, 0, kWidth, kHeight};
  if (xsize >= kSmallWidth && ysize >= kSmallHeight) return kFullOutput;
  return current;
}

// The strip's first line on the focus image; a centre near the top puts it at line 0 rather
// than wrapping, one near the bottom at the last strip that fits.
uint32_t focus_strip_start(uint32_t centre_y) {
  constexpr uint32_t kHalf = kFocusStripHeight / 2;
  if (uint64_t{centre_y} + kHalf > kFocusImageHeight) return kFocusImageHeight - kFocusStripHeight;
  return centre_y > kHalf ? centre_y - kHalf : 0;
}

}  // namespace

KITEGUAVAC::KITEGUAVAC() : ZORBASE(kKiteGuavaC) {
  camred2green = camgreen = camblue2green = 128.0;
  // The chip size as the camera states it, not the pixel area.
  ccdchipw = 9.993;
  ccdchiph = 8.431;
  camchannels = 1;
  streammode = 1;
  hwmode = 0;
  live_session().disarm();  // idle: the next exposure starts the reader
}

// Kept only: the camera is not programmed.
int32_t KITEGUAVAC::SetChipOffset(uint64_t, double offset) {
  camoffset = offset;
  return 0;
}

// Nothing is sent and nothing kept: the exposure stays what it was.
int32_t KITEGUAVAC::SetChipExposeTime(uint64_t, double) { return 0; }

int32_t KITEGUAVAC::SetChipGain(uint64_t, double gain) {
  camgain = gain;
  return 0;
}

int32_t KITEGUAVAC::SetChipResolution(uint64_t, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEGUAVAC|SetChipResolution|%u %u %u %u", x, y, xsize, ysize);
  // The frames are never read, so bins play no part in the check.
  if (!zv::fits_sensor({x, y, xsize, ysize}, ccdimagew, ccdimageh)) return refuse_window();
  const zv::WindowKey key = window_key(x, y, xsize, ysize);
  if (same_as_last(key)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEGUAVAC|SetChipResolution|the resolution seems like the last time");
    return 0;
  }
  const zv::Rect region{x, y, xsize, ysize};
  const zv::Rect output =
      chip_output(key.stream, xsize, ysize, {chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey});
  apply_window({.key = key,
                .output = output,
                .region = region,
                .image_width = xsize,
                .image_height = ysize,
                .unbinned = {unbinningx, unbinningy, unbinningxsize, unbinningysize},
                .effective = region,
                .overscan = zv::Rect{}});
  totalp = 1;
  return 0;
}

int32_t KITEGUAVAC::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return kBayerCode;
  return ZORBASE::IsChipHasFunction(id);
}

// The samples travel at the depth delivered: the next reader start takes it, and a running reader
// is set up again for it.
int32_t KITEGUAVAC::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  uint8_t wide = 0;
  {
    std::lock_guard lock(settings_lock());
    wide = bits == 12 ? 1 : 0;
    cambits = chipoutputbits = wide != 0 ? 16 : 8;
    if (bits == 8 || bits == 12)
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITEGUAVAC|SetChipBitsMode|%s", wide != 0 ? "16bits mode" : "8bits mode");
  }
  if (const int32_t r = vendTXD_Ex(handle, kRequestSampleWidth, 0, 0, &wide, 1); r != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEGUAVAC|SetChipBitsMode|the sample width request failed %d", r);
  if (live_session().running()) live_session().ensure(output_format());
  return ReSetParams2cam(handle);
}

int32_t KITEGUAVAC::SetFocusSetting(uint64_t, uint32_t focusx, uint32_t focusy) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEGUAVAC|SetFocusSetting|%u %u", focusx, focusy);
  std::lock_guard lock(settings_lock());
  roixstart = 0;
  roixsize = kFocusWidth;
  roiysize = kFocusStripHeight;
  roiystart = focus_strip_start(focusy);
  camxbin = camybin = 1;
  camx = kFocusWidth;
  camy = kFocusImageHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

// No frame is ever read from this camera: a success would hand the application sizes and
// pixels nobody wrote.
int32_t KITEGUAVAC::GetLiveFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) {
  return static_cast<int32_t>(ZORVEX_ERROR);
}

int32_t KITEGUAVAC::GetSingleFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) {
  return static_cast<int32_t>(ZORVEX_ERROR);
}

ZORVEX_REGISTER_CAMERA(KITEGUAVAC)
