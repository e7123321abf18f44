// The cooler a USB3 camera's firmware regulates itself. The library only sends a target
// (automatic mode) or a fixed power (manual mode) and reads back the temperature and the power
// the firmware drives:
//
//   0xF2 IN 4   [0] sign (non-zero = negative), [1] [2] temperature x 10, high byte first, [3] PWM
//   0xF3 OUT 3  target: [0] sign, [1] [2] |target - 0.7| x 10 truncated, high byte first
//   0xF4 OUT 2  [0] 1 automatic / 0 manual, [1] manual PWM / 2
//
// The state stays in the camera's own members (targetTEMP, currentTEMP, currentPWM, lastPWM,
// flagtempauto), where the parameter exports find it. Every cooled USB3 family reaches the
// cooler through this engine; the application polls it from its own thread while others set it,
// so its operations are serialised.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "camera/saturate.h"

class ZORBASE;

namespace zv {

inline constexpr double kCoolerMaxPwm = 255.0;

// The firmware regulates 0.7 degrees below the target it is sent. The offset is taken in
// double before the scaling, as the firmware's own tables were made.
constexpr std::array<uint8_t, 3> cooler_target_bytes(double celsius) {
  const double tenths = (celsius - 0.7) * 10.0;
  const uint16_t magnitude = saturate_to<uint16_t>(tenths < 0 ? -tenths : tenths);
  return {static_cast<uint8_t>(celsius < 0.7 ? 1 : 0), static_cast<uint8_t>(magnitude >> 8),
          static_cast<uint8_t>(magnitude & 0xFF)};
}

// The caller's PWM on its 0..255 scale; NaN is no power.
constexpr double clamp_cooler_pwm(double pwm) {
  if (pwm > kCoolerMaxPwm) return kCoolerMaxPwm;
  return pwm > 0 ? pwm : 0.0;
}

// 0xF4's data: automatic mode, or manual at half the clamped PWM (the firmware's 0..127).
constexpr std::array<uint8_t, 2> cooler_mode_bytes(bool automatic, double clamped_pwm) {
  if (automatic) return {1, 0};
  return {0, saturate_to<uint8_t>(clamped_pwm * 0.5)};
}

struct CoolerReading {
  double celsius = 0;
  uint8_t pwm = 0;
};

constexpr CoolerReading decode_cooler_reading(std::span<const uint8_t, 4> b) {
  const double magnitude = (b[1] * 256 + b[2]) / 10.0;
  return {b[0] != 0 ? -magnitude : magnitude, b[3]};
}

// The PWM the firmware reports under automatic control, as the application sees it: 1 or less
// is off.
constexpr double reported_auto_pwm(double firmware_pwm) {
  if (firmware_pwm <= 1) return 0;
  return firmware_pwm > kCoolerMaxPwm ? kCoolerMaxPwm : firmware_pwm;
}

class FirmwareCooler {
 public:
  // log_tag: the class field of the camera's log lines; outlives the engine.
  FirmwareCooler(ZORBASE& camera, const char* log_tag) : cam_(camera), tag_(log_tag) {}

  // AutoTempControl: a new target switches the firmware to automatic mode and sends it; the
  // target already set sends nothing. The 0xF3 request's result.
  int32_t set_target(uint64_t handle, double celsius);
  // SetChipCoolPWM: manual mode at the clamped PWM; ends automatic control. The request's result.
  int32_t set_manual_pwm(uint64_t handle, double pwm);
  // GetChipCoolTemp: reads the firmware's status unless a DDR frame read runs (isddrreading);
  // a failed read keeps the temperature and PWM of the last good one.
  double temperature(uint64_t handle);
  // GetChipCoolPWM: the firmware's PWM under automatic control, the last one set under manual.
  double pwm();

 private:
  // The request's result, logged.
  int32_t send(uint64_t handle, const char* op, uint8_t request, std::span<uint8_t> data, const char* failure);

  ZORBASE& cam_;
  const char* tag_;
  std::mutex mutex_;
};

}  // namespace zv
