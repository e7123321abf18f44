/*
 * Hands a target temperature to a camera that does its own cooling regulation, and reads
 * temperature and PWM back from its status. lasttargettemp and lastPWM remember what was last
 * sent, so that a repeated request need not be transferred again, and changing between automatic
 * and manual drive updates them as the variant requires. flagtempauto records which drive is on
 * and decides what pwm() answers. The public operations take the mutex, which is not recursive, so
 * they share read_status, which expects it to be held already.
 */
#include "camera/ccd_firmware_cooler.h"

#include "camera/ccd_cooler.h"
#include "camera/firmware_cooler.h"
#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr double kMillivoltPerCode = 1.024;
constexpr uint8_t kTargetOpcode = 0x02;

}  // namespace

int32_t firmware_target_code(double celsius) {
  return saturate_to<int32_t>(ZORCAM::celsiusToMillivolt(celsius) / kMillivoltPerCode);
}

// A divider voltage of 1000 mV gives 1000 / 1.024 = 976 after truncation, which is 0x03D0 and goes
// out as 0x02, 0xD0, 0x03. Only the low 16 bits of the code travel.
std::array<uint8_t, 3> firmware_target_message(double celsius) {
  const int32_t code = firmware_target_code(celsius);
  return {kTargetOpcode, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)};
}

int32_t CcdFirmwareCooler::auto_temp_control(uint64_t handle, double target) {
  std::lock_guard lock(mutex_);
  const bool reads_status = variant_ == FirmwareCoolerVariant::ReadsStatus;
  if (reads_status && cam_.isReadoutData == 1) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|On Readout. Ignaore the temperature control", tag_);
    // lasttargettemp is left alone here, so a new target is still seen as new by the first call
    // after the readout.
    cam_.flagtempauto = 1;
    return 0;
  }
  // Without this, a manual PWM equal to the one used before automatic control would count as
  // unchanged and not be sent.
  if (!reads_status) cam_.lastPWM = kCcdNoManualPwm;
  int32_t ret = 0;
  if (target != cam_.lasttargettemp) {
    std::array<uint8_t, 3> message = firmware_target_message(target);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|ttemp = %f, int val = %d", tag_, target,
                      firmware_target_code(target));
    ret = cam_.iTXD(handle, static_cast<uint8_t>(message.size()), message.data());
    // Only a target the camera took is not sent again.
    if (ret == 0) cam_.lasttargettemp = target;
  }
  if (reads_status) {
    // A failure here does not reach the caller: `ret` stays the result of the target transfer.
    read_status(handle);
    cam_.lastPWM = cam_.currentPWM.load();
  }
  cam_.flagtempauto = 1;
  return ret;
}

int32_t CcdFirmwareCooler::set_manual_pwm(uint64_t handle, double pwm) {
  std::lock_guard lock(mutex_);
  const double clamped = clamp_cooler_pwm(pwm);
  int32_t ret = 0;
  if (variant_ == FirmwareCoolerVariant::ForgetsTarget) {
    // The next AutoTempControl sends its target again, whatever it is.
    cam_.lasttargettemp = kCcdNoTarget;
    cam_.targetTEMP = kCcdNoTarget;
    ret = send_changed_manual_pwm(cam_, handle, clamped);
  } else if (cam_.isReadoutData == 1) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipCoolPWM|On Readout. Ignaore the temperature control", tag_);
  } else {
    ret = send_changed_manual_pwm(cam_, handle, clamped);
  }
  // Manual drive is entered even when a readout held the PWM back; pwm() then answers lastPWM.
  cam_.flagtempauto = 0;
  return ret;
}

int32_t CcdFirmwareCooler::read_status(uint64_t handle) {
  double celsius = 0, pwm = 0;
  const int32_t ret = cam_.ReadChipTempAndPWM(handle, &celsius, &pwm);
  if (ret != 0) {
    // The bytes of a failed read mean nothing; the last reading stands.
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipCoolTemp|status read failed, keeping %f", tag_, cam_.currentTEMP.load());
    return ret;
  }
  cam_.currentTEMP = celsius;
  cam_.currentPWM = pwm;
  return 0;
}

double CcdFirmwareCooler::temperature(uint64_t handle) {
  std::lock_guard lock(mutex_);
  read_status(handle);
  return cam_.currentTEMP;
}

double CcdFirmwareCooler::pwm() {
  std::lock_guard lock(mutex_);
  // A status PWM of 27 is reported as (127 - 27) * 2 + 1 = 201.
  if (cam_.flagtempauto == 1) return firmware_reported_pwm(cam_.currentPWM, low_end_);
  cam_.currentPWM = cam_.lastPWM.load();
  return cam_.currentPWM;
}

}  // namespace zv
