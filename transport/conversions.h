// Byte extraction for big-endian payloads, the cooled cameras' thermistor conversions and the
// VitaCCD exposure split. None of these touches USB or camera state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv {

constexpr uint8_t msb_of(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
constexpr uint8_t lsb_of(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
constexpr uint8_t byte2_of(uint32_t v) { return static_cast<uint8_t>((v >> 16) & 0xFF); }
constexpr uint8_t byte1_of(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

// The thermistor sits in a divider read as a voltage; resistance in kOhm, voltage in mV.
constexpr double kThermistorMinKohm = 1.0;
constexpr double kThermistorMaxKohm = 400.0;
constexpr double kThermistorMinCelsius = -50.0;
constexpr double kThermistorMaxCelsius = 50.0;

// The status block of the interrupt-in endpoint: the thermistor's signed big-endian value in
// bytes 1-2 (1.024 mV a count), the cooler's PWM byte in byte 3.
constexpr size_t kCoolerStatusBytes = 4;
struct CoolerStatusBlock {
  int16_t raw;
  uint8_t pwm;
};
// `block` holds at least kCoolerStatusBytes bytes.
CoolerStatusBlock decode_cooler_status(const uint8_t* block);

double resistance_to_celsius(double kohm);
double millivolt_to_celsius(double mv);
double celsius_to_resistance(double celsius);
double celsius_to_millivolt(double celsius);

// Splits an exposure of e ms into a long-exposure count and a line count for a sensor with a
// frame overhead a, a long-exposure overhead b, m lines per frame and a line time t (ms).
struct ExposureSplit {
  uint32_t longcount;
  uint32_t lines;
};
ExposureSplit split_exposure(double e, double a, double b, double m, double t);

}  // namespace zv
