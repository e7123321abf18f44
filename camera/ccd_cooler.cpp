/*
 * Drives a camera's cooler in automatic or manual mode, with the differences between camera models
 * chosen by the settings in bodies_. Setting a target runs one host step and sets flagtempauto;
 * setting a PWM clears the flag and sends the value itself. The two getters look at that flag: in
 * manual mode they may refresh the camera's fields first, in automatic mode they return what is
 * stored there. The four CcdCooler methods take the same mutex, so a getter never sees a half-made
 * mode change.
 */
#include "camera/ccd_cooler.h"

#include <cmath>

#include "camera/firmware_cooler.h"
#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr int32_t kError = static_cast<int32_t>(ZORVEX_ERROR);
constexpr double kMaxPwm = 255.0;
constexpr DWORD kSettleMs = 50;  // after a sensor read outside automatic control

// First logs the target even when a readout then suppresses the step; AfterReadoutCheck logs it
// only when the step is made.
enum class TargetLog : uint8_t { None, First, AfterReadoutCheck };

// What an AutoTempControl body does around the host step.
struct AutoBody {
  // The defaults are the Common step; auto_body changes only what differs from it.
  bool forget_manual_pwm = true;
  bool skip_during_readout = false;  // no step at all while a frame is read
  TargetLog target_log = TargetLog::None;
  HostCoolerStep step;
};

AutoBody auto_body(const CcdCoolerBodies& bodies, const char* tag) {
  AutoBody body;
  body.step.read_humidity = bodies.read_humidity;
  switch (bodies.auto_step) {
    case CcdAutoStep::Common:
      break;
    case CcdAutoStep::SkipDuringReadout:
      body.skip_during_readout = true;
      if (bodies.log_operations) {
        body.target_log = TargetLog::First;
        body.step.log_tag = tag;
      }
      break;
    case CcdAutoStep::KeepPwm:
    case CcdAutoStep::ForgetPwm:
      // The camera's own step: its phases stay still during a readout, it leaves
      // istempcontrolling alone and logs under the camera's name.
      body.skip_during_readout = true;
      body.step.freeze_during_readout = true;
      body.step.mark_controlling = false;
      body.step.log_tag = tag;
      // KeepPwm leaves lastPWM as the manual call set it before the step, while ForgetPwm has it
      // replaced by the no-PWM marker.
      if (bodies.auto_step == CcdAutoStep::KeepPwm) {
        body.forget_manual_pwm = false;
        body.target_log = TargetLog::AfterReadoutCheck;
        body.step.keep_output_as_last_pwm = true;
      } else {
        body.target_log = TargetLog::First;
      }
      break;
    // ControlCamTemp is still called, during a readout too, but with transfers switched off.
    case CcdAutoStep::LogOnly:
      body.target_log = TargetLog::First;
      body.step.mark_controlling = false;
      body.step.transfers = false;
      body.step.log_tag = tag;
      break;
  }
  return body;
}

void log_operation(bool logs, const char* tag, const char* op, const char* what) {
  if (logs) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|  %s   %s", tag, op, op, what);
}

// The sensor as signed whole millivolts: the reading truncated toward zero.
void read_whole_millivolts(ZORBASE& cam, uint64_t handle) {
  if (cam.readCoolerMillivolt(handle) != 0) return;  // a failed read is no reading
  // 12.9 becomes 12 and -12.9 becomes -12; the temperature is then worked out again so that it
  // agrees with the truncated reading.
  cam.currentMV = std::trunc(cam.currentMV);
  cam.currentTEMP = ZORCAM::millivoltToCelsius(cam.currentMV);
}

void log_pwms(const ZORBASE& cam, const char* tag, const char* op) {
  // Saturated because converting a double outside int's range with a plain cast is undefined.
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|currentPWM = %d", tag, op, saturate_to<int>(cam.currentPWM));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|lastPWM = %d", tag, op, saturate_to<int>(cam.lastPWM));
}

}  // namespace

// Takes no lock itself; set_manual_pwm calls it with the cooler's mutex held. A result of 0 means
// either sent or already in force. The comparison is made on the double, before conversion to a
// byte, so 100.2 after 100.4 is sent again.
int32_t send_changed_manual_pwm(ZORBASE& camera, uint64_t handle, double clamped) {
  if (clamped == camera.lastPWM) return 0;
  const int32_t ret = camera.sendCoolerPWM(handle, saturate_to<uint8_t>(clamped), 1);
  // Recorded only after a successful send, so repeating the same PWM after a failure tries again.
  if (ret == 0) camera.lastPWM = clamped;
  return ret;
}

int32_t CcdCooler::auto_temp_control(uint64_t handle, double target) {
  std::lock_guard lock(mutex_);
  const AutoBody body = auto_body(bodies_, tag_);
  log_operation(bodies_.log_operations, tag_, "AutoTempControl", "START");
  cam_.targetTEMP = target;
  // Later manual calls compare against lastPWM, so it must not go on holding a value that
  // automatic control may have overridden.
  if (body.forget_manual_pwm) cam_.lastPWM = kCcdNoManualPwm;
  const auto log_target = [&] {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|Target Cam Temperatue:%f", tag_, target);
  };
  if (body.target_log == TargetLog::First) log_target();
  if (!body.skip_during_readout || cam_.isReadoutData != 1) {
    if (body.target_log == TargetLog::AfterReadoutCheck) log_target();
    cam_.ControlCamTemp(handle, kMaxPwm, body.step);
  }
  // Set even when a readout suppressed the step, and the call still returns 0: the target is
  // stored and the mode has changed.
  cam_.flagtempauto = 1;
  log_operation(bodies_.log_operations, tag_, "AutoTempControl", "END");
  return 0;
}

int32_t CcdCooler::set_manual_pwm(uint64_t handle, double pwm) {
  std::lock_guard lock(mutex_);
  log_operation(bodies_.log_operations, tag_, "SetChipCoolPWM", "START");
  // Done before any refusal, as is clearing flagtempauto below, so even a refused PWM ends
  // automatic mode.
  cam_.targetTEMP = kCcdNoTarget;
  if (bodies_.manual_pwm == CcdManualPwm::CommonForgetTarget) cam_.lasttargettemp = kCcdNoTarget;
  const double clamped = clamp_cooler_pwm(pwm);
  const bool refused_during_readout =
      bodies_.manual_pwm == CcdManualPwm::Strict || bodies_.manual_pwm == CcdManualPwm::RefusedDuringReadout;
  // Stored before the outcome is known. If 120 is asked for during a readout while lastPWM is 80,
  // the call fails with currentPWM at 120 and lastPWM at 80; pwm() goes back to 80 once it is free
  // to refresh.
  if (bodies_.manual_pwm == CcdManualPwm::RefusedDuringReadout) cam_.currentPWM = clamped;
  int32_t ret = 0;
  if (refused_during_readout && cam_.isReadoutData == 1) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipCoolPWM|a frame is being read, PWM %f refused", tag_, clamped);
    ret = kError;
  } else if (bodies_.manual_pwm == CcdManualPwm::Strict && clamped == cam_.lastPWM) {
    ret = kError;  // this body has always answered an unchanged PWM so
  } else if (bodies_.manual_pwm == CcdManualPwm::RefusedDuringReadout) {
    // Sent even when equal to lastPWM, unlike the branch below.
    ret = cam_.sendCoolerPWM(handle, saturate_to<uint8_t>(clamped), 1);
    if (ret == 0) cam_.lastPWM = clamped;
  } else {
    // Strict gets here only with a changed PWM outside a readout. The common bodies get here
    // during a readout too, and answer an unchanged PWM with 0.
    ret = send_changed_manual_pwm(cam_, handle, clamped);
  }
  if (bodies_.log_manual_pwm)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipCoolPWM|lastPWM = %d", tag_, saturate_to<int>(cam_.lastPWM));
  cam_.flagtempauto = 0;
  log_operation(bodies_.log_operations, tag_, "SetChipCoolPWM", "END");
  return ret;
}

double CcdCooler::temperature(uint64_t handle) {
  bool settle = false;
  double celsius = 0;
  {
    std::lock_guard lock(mutex_);
    if (bodies_.log_operations) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipCoolTemp|Begin", tag_);
    // In automatic mode the sensor is not read here and there is no pause; the stored temperature
    // is returned.
    if (cam_.flagtempauto == 0) {
      switch (bodies_.temperature) {
        case CcdTemperatureRead::ReadAndSettle:
          cam_.readCoolerMillivolt(handle);
          settle = true;
          break;
        case CcdTemperatureRead::Read:
          cam_.readCoolerMillivolt(handle);
          break;
        // During a readout the caller gets the last stored temperature.
        case CcdTemperatureRead::SkipDuringReadout:
          // A frame read must not wait behind the status read.
          if (cam_.isReadoutData != 1) cam_.readCoolerMillivolt(handle);
          break;
        // Sends no read but still pauses, so a polling caller is held to the same pace.
        case CcdTemperatureRead::Never:
          settle = true;
          break;
        case CcdTemperatureRead::WholeMillivolts:
          read_whole_millivolts(cam_, handle);
          settle = true;
          break;
      }
    }
    if (bodies_.log_temperature) log_pwms(cam_, tag_, "GetChipCoolTemp");
    // Copied under the lock, so a cooler step made during the pause cannot change this call's
    // answer.
    celsius = cam_.currentTEMP;
  }
  // The pause keeps the camera's polling rate as it was, without holding up a cooler step.
  if (settle) Sleep(kSettleMs);
  return celsius;
}

double CcdCooler::pwm() {
  std::lock_guard lock(mutex_);
  const bool frozen = bodies_.pwm == CcdPwmRead::UnchangedDuringReadout && cam_.isReadoutData == 1;
  // In manual mode the output is the last PWM sent successfully; in automatic mode currentPWM is
  // left as it stands. A frozen read returns the earlier value even in manual mode.
  if (!frozen && cam_.flagtempauto == 0) cam_.currentPWM = cam_.lastPWM.load();
  if (bodies_.log_pwm) log_pwms(cam_, tag_, "GetChipCoolPWM");
  return cam_.currentPWM;
}

}  // namespace zv
