// KITEBASE's settings: the start-up sequence, the settings sent again before a stream and the
// reader brought up to date before a frame, white balance, traffic, speed, bins, geometry and the
// guide port. The stream operations are in kitebase_stream.cpp.
#include "cameras/usb3/kitebase.h"

#include <mutex>

#include "camera/guide_port.h"
#include "camera/live_session.h"
#include "camera/region_check.h"
#include "camera/saturate.h"
#include "camera/window.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kRefused = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint16_t kDigitalGainUnity = 64;

// One setting sent through the camera's own slot, when the camera offers its control.
struct Step {
  const char* name;
  CONTROL_ID id;
  int32_t (*run)(KITEBASE&, uint64_t);
};

constexpr Step kSpeed{"SetChipSpeed", CONTROL_SPEED,
                      [](KITEBASE& c, uint64_t h) { return c.SetChipSpeed(h, c.usbspeed); }};
constexpr Step kTraffic{"SetChipUSBTraffic", CONTROL_USBTRAFFIC,
                        [](KITEBASE& c, uint64_t h) { return c.SetChipUSBTraffic(h, c.usbtraffic); }};
constexpr Step kGain{"SetChipGain", CONTROL_GAIN, [](KITEBASE& c, uint64_t h) { return c.SetChipGain(h, c.camgain); }};
constexpr Step kOffset{"SetChipOffset", CONTROL_OFFSET,
                       [](KITEBASE& c, uint64_t h) { return c.SetChipOffset(h, c.camoffset); }};
constexpr Step kBits{"SetChipBitsMode", CONTROL_BITSMODE,
                     [](KITEBASE& c, uint64_t h) { return c.SetChipBitsMode(h, c.cambits); }};
constexpr Step kExposure{"SetChipExposeTime", CONTROL_EXPOSETIME,
                         [](KITEBASE& c, uint64_t h) { return c.SetChipExposeTime(h, c.camtime); }};
constexpr Step kRed{"SetChipWBRed", CONTROL_WBRED,
                    [](KITEBASE& c, uint64_t h) { return c.SetChipWBRed(h, c.camred2green); }};
constexpr Step kGreen{"SetChipWBGreen", CONTROL_WBGREEN,
                      [](KITEBASE& c, uint64_t h) { return c.SetChipWBGreen(h, c.camgreen); }};
constexpr Step kBlue{"SetChipWBBlue", CONTROL_WBBLUE,
                     [](KITEBASE& c, uint64_t h) { return c.SetChipWBBlue(h, c.camblue2green); }};
constexpr Step kCoolerOff{"SetChipCoolPWM", CONTROL_COOLER,
                          [](KITEBASE& c, uint64_t h) { return c.SetChipCoolPWM(h, 0); }};

// Runs the steps in order and stops at the first that fails, logging `format` with its name.
int32_t run_steps(KITEBASE& camera, uint64_t handle, std::initializer_list<Step> steps, const char* format) {
  for (const Step& s : steps) {
    if (camera.IsChipHasFunction(s.id) != 0) continue;
    if (const int32_t r = s.run(camera, handle)) {
      OutputDebugPrintf(kLogLevel, format, s.name);
      return r;
    }
  }
  return 0;
}

// The bin code binx x 10 + biny and the capability that grants it.
struct BinMode {
  uint32_t bin;
  CONTROL_ID capability;
  const char* name;
};

BinMode bin_mode(uint32_t xbin, uint32_t ybin) {
  switch (uint64_t{xbin} * 10 + ybin) {
    case 22: return {2, CAM_BIN2X2MODE, "CAM_BIN2X2MODE"};
    case 33: return {3, CAM_BIN3X3MODE, "CAM_BIN3X3MODE"};
    case 44: return {4, CAM_BIN4X4MODE, "CAM_BIN4X4MODE"};
    default: return {1, CAM_BIN1X1MODE, "CAM_BIN1X1MODE"};
  }
}

}  // namespace

KITEBASE::KITEBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames)
    : ZORBASE(profile), frames_(frames) {
  frame_drop.skipframes = 1;
}

KITEBASE::~KITEBASE() = default;

int32_t KITEBASE::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|InitChipRegs");
  frame_drop.readnum = 0;
  cambits = streammode == 1 ? 8 : 16;
  // The firmware starts its stream; its answer does not matter here.
  uint8_t start = 1;
  if (init_steps.stream_start) vendTXD_Ex(handle, zv::kRequestStreamStart, 0, 0, &start, 1);
  constexpr const char* kFailed = "ZORVEX|KITEBASE|InitChipRegs %s error";
  if (const int32_t r = run_steps(*this, handle, {kSpeed}, kFailed)) return r;
  if (const int32_t r = SetChipResolution(handle, 0, 0, camx, camy)) {
    OutputDebugPrintf(kLogLevel, kFailed, "SetChipResolution");
    return r;
  }
  if (const int32_t r = run_steps(*this, handle, {kTraffic, kGain, kOffset, kBits, kExposure}, kFailed)) return r;
  // Unity digital gain on every colour; a camera without it ignores the writes.
  if (init_steps.digital_gain)
    for (uint16_t reg : zv::FPGA_DIGITAL_GAIN) fpga.WriteFPGAReg(handle, reg, kDigitalGainUnity);
  return run_steps(*this, handle, {kRed, kGreen, kBlue, kCoolerOff}, kFailed);
}

int32_t KITEBASE::ReSetParams2cam(uint64_t handle) {
  std::lock_guard lock(settings_lock());  // one set of settings reaches the camera, not a mix
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|ReSetParams2cam");
  if (const int32_t r = run_steps(*this, handle, {kTraffic, kSpeed, kOffset, kExposure, kRed, kGreen, kBlue},
                                  "ZORVEX|KITEBASE|ReSetParams2cam|Re%s"))
    return r;
  if (const int32_t refused = IsChipHasFunction(CONTROL_GAIN)) return refused;
  return SetChipGain(handle, camgain);
}

// Truncated to an integer, its low byte the one data byte of each request in turn.
int32_t KITEBASE::set_white_balance(uint64_t handle, const char* op, std::atomic<double>& setting, double value,
                                    std::initializer_list<uint8_t> requests) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|%s|%f", op, value);
  setting = value;
  int32_t result = 0;
  for (uint8_t request : requests) {
    auto byte = static_cast<uint8_t>(zv::saturate_to<int32_t>(value));
    result = vendTXD_Ex(handle, request, 0, 0, &byte, 1);
  }
  return result;
}

int32_t KITEBASE::SetChipWBRed(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBRed", camred2green, value, {zv::kRequestWhiteBalanceRed});
}

// The firmware keeps green in two registers, one per green pixel of the mosaic.
int32_t KITEBASE::SetChipWBGreen(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBGreen", camgreen, value,
                           {zv::kRequestWhiteBalanceGreen, zv::kRequestWhiteBalanceGreen2});
}

int32_t KITEBASE::SetChipWBBlue(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBBlue", camblue2green, value, {zv::kRequestWhiteBalanceBlue});
}

int32_t KITEBASE::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|SetChipUSBTraffic|%u", traffic);
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return kRefused;
  usbtraffic = traffic;
  // The families' line length depends on the traffic: the exposure is worked out again.
  return SetChipExposeTime(handle, camtime);
}

int32_t KITEBASE::SetChipSpeed(uint64_t /*handle*/, uint32_t speed) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|SetChipSpeed|%u", speed);
  if (IsChipHasFunction(CONTROL_SPEED) != 0) return kRefused;
  usbspeed = speed;
  return 0;
}

// Nothing goes to the camera: the frame pipeline bins.
int32_t KITEBASE::SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|SetChipBinMode|%u %u", xbin, ybin);
  std::lock_guard lock(settings_lock());
  const BinMode mode = bin_mode(xbin, ybin);
  if (const int32_t refused = IsChipHasFunction(mode.capability)) {
    if (mode.bin == 1 && !(xbin == 1 && ybin == 1))
      OutputDebugPrintf(kLogLevel,
                        "ZORVEX|KITEBASE|SetChipBinMode|the settings not support,using the defaut binmode %u%u", xbin,
                        ybin);
    else
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|SetChipBinMode|IsChipHasFunction(%s) ?", mode.name);
    return refused;
  }
  camxbin = mode.bin;
  camybin = mode.bin;
  return 0;
}

void KITEBASE::UpdateParameters(uint64_t /*handle*/) {
  std::lock_guard lock(settings_lock());
  const zv::StreamFormat format = output_format();
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|the reader set up again for %u x %u, %u bits", log_tag(),
                    format.width, format.height, format.bits);
  live_session().ensure(format);
}

zv::Window zv::kite::origin_window(const WindowKey& key) {
  const uint32_t width = key.xbin * key.request.width, height = key.ybin * key.request.height;
  return {.key = key,
          .output = {0, 0, width, height},
          .region = {0, 0, width, height},
          .image_width = width,
          .image_height = height,
          .effective = Rect{0, 0, key.request.width, key.request.height},
          .overscan = Rect{}};
}

int32_t KITEBASE::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|SetChipResolution|%u %u %u %u", x, y, xsize, ysize);
  if (!zv::fits_sensor({x, y, xsize, ysize, camxbin, camybin}, ccdimagew, ccdimageh)) return refuse_window();
  apply_origin_window(x, y, xsize, ysize);
  psize = static_cast<uint32_t>(uint64_t{chipoutputsizex} * chipoutputsizey * cambits / 8);
  totalp = 1;
  readp = 1;
  return 0;
}

void KITEBASE::apply_origin_window(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  std::lock_guard lock(settings_lock());
  apply_window(zv::kite::origin_window(window_key(0, 0, width, height)));
  lastx = x;
  lasty = y;
}

bool KITEBASE::keeps_live_depth(uint32_t bits, uint32_t wire_bits) const {
  std::lock_guard lock(settings_lock());
  if (streammode != 1 || islive == 0 || bits != cambits || wire_bits != chipoutputbits) return false;
  // The depth is compared above in full; the key only tells whether the window is still in effect.
  zv::WindowKey key = window_key(lastx, lasty, lastxsize, lastysize);
  key.bits = lastcambit;
  if (!same_as_last(key)) return false;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|the depth seems like the last time", log_tag());
  return true;
}

int32_t KITEBASE::Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|Send2GuiderPort|%u %u", direction, duration_ms);
  if (IsChipHasFunction(CAM_GUIDERPORT) != 0) return kRefused;
  return zv::send_guide_pulse(*this, handle, direction, duration_ms);
}
