// The cooler a camera's firmware regulates itself, on vendor requests:
//
//   0xF3 OUT 3  target: [0] sign (non-zero = negative), [1] [2] tenths of a degree, high byte first;
//               the firmware regulates the sensor to that temperature
//   0xF4 OUT 2  [0] mode (1 automatic, 0 manual), [1] manual power 0..127 (half the host's 0..255)
//   0xF2 IN 4   [0] sign, [1] [2] temperature in tenths, high byte first, [3] power 0..255
//
// The sensor follows the thermal model, unless a test holds its temperature or the power reported.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "sim/thermal_model.h"

namespace zv::sim {

class SimDevice;

class FirmwareCooler {
 public:
  // The thermal model is shared with the camera's other readers of the sensor (a status block).
  explicit FirmwareCooler(ThermalModel& thermal) : thermal_(thermal) {}

  void install(SimDevice& device);

  // Holds the reported temperature (none: the thermal model's again).
  void hold_temperature(std::optional<double> celsius);
  // Holds the reported power byte (none: the thermal model's again).
  void hold_power(std::optional<uint8_t> power);

  std::optional<double> target_c() const;  // as the last 0xF3 set it
  std::optional<bool> automatic() const;    // as the last 0xF4 set it
  std::optional<uint8_t> manual_power() const;  // the last 0xF4's byte 1

 private:
  ThermalModel& thermal_;
  mutable std::mutex mutex_;
  std::optional<double> target_c_;
  std::optional<bool> automatic_;
  std::optional<uint8_t> manual_power_;
  std::optional<double> held_c_;
  std::optional<uint8_t> held_power_;
};

}  // namespace zv::sim
