#include "cameras/lowlevel/osage.h"

#include "camera/region_check.h"
#include "cameras/usb3/kitebase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kOsageRefused = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint32_t kOsageModeSettleMs = 200;
constexpr uint32_t kOsageStartCueMs = 100;
constexpr uint8_t kOsageExposing = 1;

// One FPGA register write of the exposure start and the pause after it.
struct OsagePulse {
  uint16_t reg;
  uint16_t value;
  uint32_t pause_ms;
};

// The firmware starts the exposure on 57 going 1 -> 0 once 98 is 1; 63 is pulsed before.
constexpr OsagePulse kOsageExposureStart[] = {
    {zv::FPGA_REG63, 0, 50}, {zv::FPGA_REG63, 1, 50},  {zv::FPGA_REG63, 0, 50},
    {zv::FPGA_REG98, 1, 50}, {zv::FPGA_REG57, 1, 100}, {zv::FPGA_REG57, 0, 100},
};

}  // namespace

int32_t OSAGE::init_extras(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX | OSAGE | InitChipRegs | ccdimagew = %u ccdimageh = %u", ccdimagew, ccdimageh);
  // The layer sent A0 once and waited 200 ms; single-frame mode takes 200 ms more.
  if (streammode != 1) Sleep(kOsageModeSettleMs);
  return 0;
}

int32_t OSAGE::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return LowLevelBase::IsChipHasFunction(id);
}

// x and y select nothing: the camera always sends bins x the request from its origin, so that is
// what must fit the sensor.
int32_t OSAGE::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  if (!zv::fits_sensor({x, y, xsize, ysize, camxbin, camybin}, ccdimagew, ccdimageh)) return kOsageRefused;
  apply_origin_window(x, y, xsize, ysize);
  totalp = 1;
  readp = 1;
  return 0;
}

int32_t OSAGE::set_depth(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  if (bits == 8 || bits == 16) {
    cambits = chipoutputbits = bits;
    LowLevelA7(handle, bits == 16 ? 1 : 0);
  }
  // Before the first region, or after a stop forgot it, there is none to apply again: applying
  // the zeros would make the output 0 x 0 and every later frame empty.
  if (lastxsize == 0 || lastysize == 0) return 0;
  return SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
}

int32_t OSAGE::SetFocusSetting(uint64_t /*handle*/, uint32_t /*focusx*/, uint32_t /*focusy*/) {
  return focus_window();
}

int32_t OSAGE::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|OSAGE|BeginSingleExposure|START");
  live_session().arm();
  frame_drop.skipframes = 0;
  Beep(lowlevel_.single.begin_cue_hz, kOsageStartCueMs);
  for (const OsagePulse& p : kOsageExposureStart) {
    fpga.WriteFPGAReg(handle, p.reg, p.value);
    Sleep(p.pause_ms);
  }
  singleframestatus = kOsageExposing;
  OutputDebugPrintf(kLogLevel, "ZORVEX|OSAGE|BeginSingleExposure|END");
  return 0;
}
