#include "cameras/usb3/kitecommon.h"

#include "camera/camera_registry.h"
#include "camera/region_check.h"
#include "image/frame_number_text.h"
#include "platform/log_level.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;

// clang-format off
constexpr zv::ControlRange kCommonRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_WBRED, .min = 1.0, .max = 4000.0, .step = 1.0},
    {.id = CONTROL_WBBLUE, .min = 1.0, .max = 4000.0, .step = 1.0},
    {.id = CONTROL_WBGREEN, .min = 1.0, .max = 4000.0, .step = 1.0},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = 100.0, .step = 1.0, .initial = 30.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 2047.0, .step = 1.0, .initial = 255.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0, .initial = 20000.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0, .initial = 0.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0, .initial = 16.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0, .initial = 50.0},
    {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
};
// clang-format on

constexpr zv::ModelProfile kKiteCommon{
    .identity = {.camera_type = 4046, .class_name = "KITECOMMON"},
    .geometry = {.width = 8000, .height = 6000, .pixel_width_um = 3.8, .pixel_height_um = 3.8, .bayer_pattern = 4,
                 .output_bits = 16},
    .controls = kCommonRanges,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_OFFSET,
                     CONTROL_EXPOSETIME, CONTROL_SPEED, CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CAM_BAYERPATTERN,
                     CAM_8BITMODE, CAM_16BITMODE},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x81},
    .flags = {.usb3 = true},
};

}  // namespace

// Live frames carry their number drawn in; no focus measure or white balance.
constexpr zv::FramePipelines kKiteCommonFrames{
    .live = {.focus = false, .auto_white_balance = false, .before_length_check = &KITECOMMON::draw_frame_number},
};

KITECOMMON::KITECOMMON() : KITEBASE(kKiteCommon, kKiteCommonFrames) {
  streammode = 0;
  camchannels = 1;
  live_session().disarm();  // idle: the first single exposure starts the reader
}

void KITECOMMON::draw_frame_number(ZORBASE& /*camera*/, const zv::FrameSettings& settings, std::span<uint8_t> raw) {
  static constexpr zv::image::TextStyle kStyle{
      .x = kTextX, .y = kTextY, .face = zv::image::kHersheyComplex, .scale = kTextScale, .value = 255.0};
  zv::image::draw_frame_number(
      {.data = raw.data(), .bytes = raw.size(), .width = settings.width, .height = settings.height,
       .bits = zv::whole_bytes(settings.wire_bits)},
      kStyle);
}

int32_t KITECOMMON::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|InitChipRegs|START");
  frame_drop.readnum = 0;
  if (IsChipHasFunction(CONTROL_SPEED) == 0) {
    if (const int32_t r = SetChipSpeed(handle, usbspeed)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|InitChipRegs|InitChipRegs SetChipSpeed error");
      return r;
    }
  }
  if (const int32_t r = SetChipResolution(handle, 0, 0, camx, camy)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|InitChipRegs|InitChipRegs SetChipResolution error");
    return r;
  }
  if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
    if (const int32_t r = SetChipBitsMode(handle, cambits)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|InitChipRegs|InitChipRegs SetChipBitsMode error");
      return r;
    }
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|InitChipRegs|END");
  return 0;
}

// The settings are the camera's own business: they are kept, and nothing is sent.
int32_t KITECOMMON::SetChipExposeTime(uint64_t, double microseconds) {
  camtime = microseconds;
  return 0;
}

int32_t KITECOMMON::keep(uint64_t handle, const char* op, std::atomic<double>& setting, double value) {
  setting = value;
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|%s|%f", op, value);
  return SetChipExposeTime(handle, camtime);
}

int32_t KITECOMMON::SetChipOffset(uint64_t handle, double offset) {
  return keep(handle, "SetChipOffset", camoffset, offset);
}

// The gain sets the white balance as well, on the scale of its 1..4000 range.
int32_t KITECOMMON::SetChipGain(uint64_t handle, double gain) {
  camred2green = camgreen = camblue2green = gain / 100.0 * 4000.0;
  return keep(handle, "SetChipGain", camgain, gain);
}

int32_t KITECOMMON::SetChipWBRed(uint64_t handle, double value) {
  return keep(handle, "SetChipWBRed", camred2green, value);
}

int32_t KITECOMMON::SetChipWBGreen(uint64_t handle, double value) {
  return keep(handle, "SetChipWBGreen", camgreen, value);
}

int32_t KITECOMMON::SetChipWBBlue(uint64_t handle, double value) {
  return keep(handle, "SetChipWBBlue", camblue2green, value);
}

int32_t KITECOMMON::SetChipResolution(uint64_t, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|SetChipResolution|%u %u %u %u bin %u %u", x, y, xsize, ysize,
                    camxbin, camybin);
  // The sensor is read at bins x the request: a binned request must fit it too.
  if (!zv::fits_sensor({x, y, xsize, ysize, camxbin, camybin}, ccdimagew, ccdimageh)) return refuse_window();
  // x and y select nothing: the output is always the origin of the streamed frame.
  apply_origin_window(x, y, xsize, ysize);
  totalp = 1;
  readp = 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|SetChipResolution|output %u x %u", chipoutputsizex, chipoutputsizey);
  return 0;
}

int32_t KITECOMMON::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  if (bits == 8 || bits == 16) chipoutputbits = cambits = bits;
  // A stop forgets the last request; the output geometry then stands for it, so that a change
  // of depth after a stop keeps the frame size rather than shrinking it to nothing.
  if (lastxsize == 0 || lastysize == 0) {
    const uint32_t xbin = camxbin != 0 ? camxbin : 1, ybin = camybin != 0 ? camybin : 1;
    return SetChipResolution(handle, 0, 0, chipoutputsizex / xbin, chipoutputsizey / ybin);
  }
  return SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
}

int32_t KITECOMMON::SetFocusSetting(uint64_t, uint32_t focusx, uint32_t focusy) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|SetFocusSetting|%u %u", focusx, focusy);
  // What the camera was told is left as it is.
  set_focus_geometry();
  return 0;
}

int32_t KITECOMMON::BeginLiveExposure(uint64_t) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|BeginLiveExposure|cambits %u", cambits);
  // A begin sets the reader up afresh: a frame half assembled is no frame of this stream. Without
  // a reader the camera is idle: the next exposure tries again.
  live_session().stop_reader();
  if (live_session().ensure(output_format()) != 0) return -1;
  live_session().arm();
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITECOMMON|BeginLiveExposure|END");
  return 0;
}

ZORVEX_REGISTER_CAMERA(KITECOMMON)
