/*
 * Sends cooler settings to the camera's firmware and reads back its temperature and power.
 * set_target() and set_manual_pwm() choose the mode and record it in flagtempauto, which pwm()
 * later uses to pick its source. temperature() is what fetches a fresh status; pwm() sends no
 * request and works from the stored values. Public operations hold mutex_ throughout, so the mode
 * and target requests of one call are not interleaved with another's.
 */
#include "camera/firmware_cooler.h"

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace zv {
namespace {

// Overwrites the old target so that asking for the same temperature again after manual mode is not
// taken as unchanged.
constexpr double kNoTarget = -100.0;  // targetTEMP while the cooler runs on a fixed PWM

}  // namespace

// Called with mutex_ held. Failures are logged and handed back, not retried.
int32_t FirmwareCooler::send(uint64_t handle, const char* op, uint8_t request, std::span<uint8_t> data,
                             const char* failure) {
  const int32_t ret = cam_.vendTXD(handle, request, data.data(), static_cast<uint16_t>(data.size()));
  if (ret != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s", tag_, op, failure);
  else
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|vendTXD(h,0x%02X,data,%zu) ok", tag_, op, request, data.size());
  return ret;
}

int32_t FirmwareCooler::set_target(uint64_t handle, double celsius) {
  std::lock_guard lock(mutex_);
  if (cam_.targetTEMP == celsius) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|target %f unchanged", tag_, celsius);
    return 0;
  }
  cam_.targetTEMP = celsius;
  std::array<uint8_t, 2> mode = cooler_mode_bytes(true, 0);
  // This result is only logged; the target request follows either way.
  send(handle, "AutoTempControl", kRequestCoolerMode, mode, "AutoTempControl vendTXD(h,0xF4,data,2) failed");
  // For -30.05 degrees the offset gives -307.5 tenths, so the bytes are 1 for the sign, then 1 and
  // 51 (256 + 51 = 307).
  std::array<uint8_t, 3> target = cooler_target_bytes(celsius);
  const int32_t ret =
      send(handle, "AutoTempControl", kRequestCoolerTarget, target, "AutoTempControl vendTXD(h,0xF3,data,3) failed");
  cam_.flagtempauto = 1;
  return ret;
}

int32_t FirmwareCooler::set_manual_pwm(uint64_t handle, double pwm) {
  std::lock_guard lock(mutex_);
  cam_.targetTEMP = kNoTarget;
  const double clamped = clamp_cooler_pwm(pwm);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipCoolPWM|set PWM = %f", tag_, clamped);
  std::array<uint8_t, 2> mode = cooler_mode_bytes(false, clamped);
  const int32_t ret = send(handle, "SetChipCoolPWM", kRequestCoolerMode, mode, "SetChipCoolPWM failed");
  // Kept on the caller's 0..255 scale, not as the halved byte sent: a PWM of 200 goes out as 100
  // and pwm() still reports 200.
  cam_.lastPWM = clamped;
  cam_.flagtempauto = 0;
  return ret;
}

double FirmwareCooler::temperature(uint64_t handle) {
  std::lock_guard lock(mutex_);
  // A DDR frame read must not wait behind the cooler's request.
  if (cam_.isddrreading.load() != 0) return cam_.currentTEMP;
  std::array<uint8_t, 4> status{};
  if (cam_.vendRXD(handle, kRequestCoolerStatus, status.data(), status.size()) != 0) {
    // The bytes of a failed read mean nothing; the last reading stands.
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipCoolTemp|status read failed, keeping %f", tag_, cam_.currentTEMP.load());
    return cam_.currentTEMP;
  }
  // Bytes 1, 0, 105, 60 decode to -10.5 degrees at PWM 60.
  const CoolerReading reading = decode_cooler_reading(status);
  cam_.currentPWM = reading.pwm;
  cam_.currentTEMP = reading.celsius;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipCoolTemp|currentPWM = %f", tag_, cam_.currentPWM.load());
  return cam_.currentTEMP;
}

double FirmwareCooler::pwm() {
  std::lock_guard lock(mutex_);
  // Under automatic control this is the power from the last successful temperature() call, so it
  // goes stale unless that is polled. Writing the result back is harmless to repeat: a raw 1
  // becomes 0, and 0 stays 0.
  cam_.currentPWM = cam_.flagtempauto == 1 ? reported_auto_pwm(cam_.currentPWM) : cam_.lastPWM.load();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipCoolPWM|currentPWM = %f", tag_, cam_.currentPWM.load());
  return cam_.currentPWM;
}

}  // namespace zv
