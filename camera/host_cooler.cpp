// The host-side cooler loop of the cameras whose firmware has none: the host reads the sensor
// thermistor from the interrupt status block and sets the Peltier PWM by interrupt message. The
// regulator is an incremental PID on the thermistor voltage (mV), not on degrees.
#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "transport/conversions.h"

namespace {

using zv::kLogLevel;
constexpr size_t kStatusBlockBytes = 64;
static_assert(kStatusBlockBytes >= zv::kCoolerStatusBytes);
constexpr double kMillivoltPerCount = 1.024;
constexpr size_t kHumidityByte = 12;  // and 13, most significant first
// Outside this error band the regulator damps the last error harder.
constexpr double kInnerBandMv = 10.0;

}  // namespace

ZORBASE::CoolerStatus ZORBASE::readCoolerStatus(uint64_t handle) {
  std::vector<uint8_t> block(std::max<size_t>(intreadlen, kStatusBlockBytes), 0);
  CoolerStatus status{iRXD_Ex(handle, block.data(), intreadlen, intinep), 0, 0, 0};
  if (status.result == 0) {
    const zv::CoolerStatusBlock decoded = zv::decode_cooler_status(block.data());
    status.raw = decoded.raw;
    status.pwm = decoded.pwm;
    status.humidity = static_cast<uint16_t>((block[kHumidityByte] << 8) | block[kHumidityByte + 1]);
  }
  return status;
}

int32_t ZORBASE::ReadChipTempAndPWM(uint64_t handle, double* temperature, double* pwm) {
  const CoolerStatus status = readCoolerStatus(handle);
  if (temperature != nullptr) *temperature = millivoltToCelsius(status.raw * kMillivoltPerCount);
  if (pwm != nullptr) *pwm = status.pwm;
  return status.result;
}

void ZORBASE::ControlCamTemp(uint64_t handle, double maxpwm) { ControlCamTemp(handle, maxpwm, zv::HostCoolerStep{}); }

void ZORBASE::ControlCamTemp(uint64_t handle, double maxpwm, const zv::HostCoolerStep& step) {
  // A frame read must not wait behind the cooler's interrupt transfers.
  if (step.freeze_during_readout && isReadoutData == 1) return;
  flagtempread = flagtempread == 0 ? 1 : 0;
  if (step.log_tag == nullptr) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ControlCamTemp|ControlCamTemp");
  if (step.mark_controlling) istempcontrolling = 1;
  if (isReadoutData != 1) {
    if (flagtempread == 1) {
      if (step.transfers) {
        double humidity = camhumidity;  // kept when the read fails
        readCoolerMillivolt(handle, step.read_humidity ? &humidity : nullptr);
        camhumidity = humidity;
      }
      if (step.log_tag != nullptr)
        OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|Current Cam Temperatue:%f", step.log_tag,
                          currentTEMP.load());
    } else {
      flagpwmupdate = flagpwmupdate == 0 ? 1 : 0;
      if (flagpwmupdate == 0) {
        if (step.log_tag != nullptr)
          OutputDebugPrintf(kLogLevel, "ZORVEX|%s|AutoTempControl|Current Cam PWM:%f", step.log_tag,
                            currentPWM.load());
        if (step.transfers) regulateCooler(handle, maxpwm, step);
      }
    }
  }
  if (step.mark_controlling) istempcontrolling = 0;
}

int32_t ZORBASE::readCoolerMillivolt(uint64_t handle, double* humidity) {
  const CoolerStatus status = readCoolerStatus(handle);
  if (status.result != 0) {
    // A failed read is no reading: regulating on it would chase the temperature of 0 mV.
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ControlCamTemp|status read failed, keeping %f mV", currentMV.load());
    return status.result;
  }
  currentMV = status.raw * kMillivoltPerCount;
  currentTEMP = millivoltToCelsius(currentMV);
  if (humidity != nullptr) *humidity = status.humidity;
  return 0;
}

void ZORBASE::regulateCooler(uint64_t handle, double maxpwm, const zv::HostCoolerStep& step) {
  const double e = currentMV - celsiusToMillivolt(targetTEMP);
  const double e1 = piderr2;  // the last error
  const double e2 = piderr1;  // the one before it
  const double kp = pidkp;
  const double td = pidtd;
  // Without a positive integral time there is no integral term (4 / 0 would be infinite).
  const double integral = pidti > 0.0 ? 4.0 / pidti : 0.0;
  const bool outer = e > kInnerBandMv || e < -kInnerBandMv;
  const double last_weight = outer ? kp * (1.0 + td / 2.0) : kp / (1.0 + td / 2.0);
  const double pwm = currentPWM + kp * (1.0 + integral + td / 4.0) * e - last_weight * e1 + kp * (td / 4.0) * e2;
  piderr0 = e;
  if (!std::isfinite(pwm)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ControlCamTemp|no finite PWM from e %f, PID %f %f %f", e, kp,
                      pidti.load(), td);
    return;
  }
  piderr1 = e1;
  piderr2 = e;
  currentPWM = std::max(std::min(pwm, maxpwm), 0.0);
  if (step.keep_output_as_last_pwm) lastPWM = currentPWM.load();
  sendCoolerPWM(handle, zv::saturate_to<uint8_t>(currentPWM), 1);
}
