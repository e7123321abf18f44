// The cooler of the CCD cameras that regulate themselves: the host sends the target once as the
// interrupt message [0x02, lo, hi] (the thermistor code of the target, low byte first) and reads
// the temperature and PWM back from the status block. A manual PWM goes out as the host-regulated
// cameras' one does.
//
// The state stays in the camera's own members, as in CcdCooler; the operations are serialised.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

class ZORBASE;

namespace zv {

// The target message's thermistor code: the target's divider voltage in 1.024 mV counts,
// truncated.
int32_t firmware_target_code(double celsius);
std::array<uint8_t, 3> firmware_target_message(double celsius);

// The low end of the PWM reported under firmware regulation.
enum class ReportedPwmLowEnd : uint8_t {
  ZeroAtRest,  // a cooler at rest (1 and below) reads 0
  ClampToOne,  // never below 1
};

// GetChipCoolPWM under firmware regulation: the status PWM byte (127 off .. 0 full) as 0..255.
constexpr double firmware_reported_pwm(double status_pwm, ReportedPwmLowEnd low_end = ReportedPwmLowEnd::ZeroAtRest) {
  const double r = (127.0 - status_pwm) * 2.0 + 1.0;
  if (r <= 1.0) return low_end == ReportedPwmLowEnd::ZeroAtRest ? 0.0 : 1.0;
  return r > 255.0 ? 255.0 : r;
}

enum class FirmwareCoolerVariant : uint8_t {
  // A manual PWM forgets the target, so the next AutoTempControl sends it again; requests go
  // out during a readout too.
  ForgetsTarget,
  // Requests during a readout are ignored; each AutoTempControl reads the status.
  ReadsStatus,
};

class CcdFirmwareCooler {
 public:
  // log_tag: the class field of the camera's log lines; outlives the engine.
  CcdFirmwareCooler(ZORBASE& camera, FirmwareCoolerVariant variant, const char* log_tag,
                    ReportedPwmLowEnd low_end = ReportedPwmLowEnd::ZeroAtRest)
      : cam_(camera), variant_(variant), low_end_(low_end), tag_(log_tag) {}

  // AutoTempControl: the target message when the target is new; the transfer's result, 0 when
  // nothing was sent.
  int32_t auto_temp_control(uint64_t handle, double target);
  // SetChipCoolPWM: manual drive at the PWM clamped to 0..255; the send's result or 0.
  int32_t set_manual_pwm(uint64_t handle, double pwm);
  // GetChipCoolTemp: reads the status; a failed read keeps the last reading.
  double temperature(uint64_t handle);
  // GetChipCoolPWM.
  double pwm();

 private:
  // The status into currentTEMP and currentPWM unless the read failed; its result.
  int32_t read_status(uint64_t handle);

  ZORBASE& cam_;
  const FirmwareCoolerVariant variant_;
  const ReportedPwmLowEnd low_end_;
  const char* tag_;
  std::mutex mutex_;
};

}  // namespace zv
