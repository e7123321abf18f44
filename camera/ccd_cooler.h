// The host-regulated cooler of the CCD cameras. Each AutoTempControl call is one step of the
// host loop (ZORBASE::ControlCamTemp: regulate, read, rest, read, ...); a manual PWM goes out as
// [0x01, pwm, flags]. The models differ only in small choices, gathered in CcdCoolerBodies; each
// family keeps its models' rows beside the models.
//
// The cameras that regulate themselves take their target from CcdFirmwareCooler
// (camera/ccd_firmware_cooler.h).
//
// The state stays in the camera's own members (targetTEMP, currentTEMP, currentMV, currentPWM,
// lastPWM, lasttargettemp, flagtempauto and the phase flags), where the parameter exports find
// it. The application polls the cooler from one thread while it regulates from another, so each
// engine serialises its operations.
#pragma once

#include <cstdint>
#include <mutex>

class ZORBASE;

namespace zv {

// AutoTempControl.
enum class CcdAutoStep : uint8_t {
  Common,             // forget the manual PWM, one host step
  SkipDuringReadout,  // the same, without the step while a frame is read
  KeepPwm,            // the step with its phases frozen during a readout and the output kept as
                      // lastPWM; the manual PWM is not forgotten
  ForgetPwm,          // the KeepPwm step without keeping the output, forgetting the manual PWM;
                      // the target is logged before the readout is looked at
  LogOnly,            // the phases advance and log; no read, no PWM
};

// SetChipCoolPWM.
enum class CcdManualPwm : uint8_t {
  Common,             // an unchanged PWM sends nothing and answers 0
  CommonForgetTarget,  // also forgets the last firmware target (lasttargettemp)
  Strict,              // refused during a readout; an unchanged PWM answers ZORVEX_ERROR
  RefusedDuringReadout,  // refused during a readout; otherwise sent, changed or not, and the host
                         // loop carries on from it (currentPWM)
};

// GetChipCoolTemp (outside automatic control; under it the step's last reading).
enum class CcdTemperatureRead : uint8_t {
  ReadAndSettle,      // read, then 50 ms
  Read,
  SkipDuringReadout,  // read unless a frame is read
  Never,              // 50 ms, no read
  WholeMillivolts,    // read as signed whole millivolts (truncated toward zero), then 50 ms
};

// GetChipCoolPWM.
enum class CcdPwmRead : uint8_t {
  Plain,
  UnchangedDuringReadout,
};

struct CcdCoolerBodies {
  CcdAutoStep auto_step = CcdAutoStep::Common;
  CcdManualPwm manual_pwm = CcdManualPwm::Common;
  CcdTemperatureRead temperature = CcdTemperatureRead::Read;
  CcdPwmRead pwm = CcdPwmRead::Plain;
  bool log_manual_pwm = false;   // "lastPWM = %d"
  bool log_temperature = false;  // "currentPWM = %d", "lastPWM = %d"
  bool log_pwm = false;          // the same
  // START and END around AutoTempControl and SetChipCoolPWM, the target and the step's readings,
  // and "Begin" as GetChipCoolTemp starts.
  bool log_operations = false;
  bool read_humidity = false;    // the step's read phase also takes the humidity
};

inline constexpr double kCcdNoTarget = -100.0;  // targetTEMP and lasttargettemp: none
inline constexpr double kCcdNoManualPwm = -100.0;  // lastPWM: the next manual PWM is sent

// The manual PWM both cooler kinds send: [0x01, pwm, flags] when `clamped` differs from lastPWM,
// which then holds it. The send's result, or 0 with nothing sent. A failed send leaves lastPWM,
// so that the same PWM asked again is sent again.
int32_t send_changed_manual_pwm(ZORBASE& camera, uint64_t handle, double clamped);

class CcdCooler {
 public:
  // log_tag: the class field of the camera's log lines; outlives the engine.
  CcdCooler(ZORBASE& camera, const CcdCoolerBodies& bodies, const char* log_tag)
      : cam_(camera), bodies_(bodies), tag_(log_tag) {}

  // AutoTempControl: records the target and runs one step; 0.
  int32_t auto_temp_control(uint64_t handle, double target);
  // SetChipCoolPWM: manual drive at the PWM clamped to 0..255; the send's result, 0 when
  // nothing needed sending, ZORVEX_ERROR where the body refuses.
  int32_t set_manual_pwm(uint64_t handle, double pwm);
  // GetChipCoolTemp, degrees C.
  double temperature(uint64_t handle);
  // GetChipCoolPWM: under manual drive the last manual PWM (-100 before any).
  double pwm();

 private:
  ZORBASE& cam_;
  const CcdCoolerBodies bodies_;
  const char* tag_;
  std::mutex mutex_;
};

}  // namespace zv
