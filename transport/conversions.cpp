#include "transport/conversions.h"

#include <algorithm>
#include <cmath>

namespace zv {
namespace {

// Steinhart-Hart constants of the sensor thermistor (ln R with R in kOhm).
constexpr double kA = 0.002679;
constexpr double kB = 0.000291;
constexpr double kC = 4.28e-7;
// (b/c)^3 / 27: the constant term of Cardano's solution of c L^3 + b L + (a - 1/T) = 0.
constexpr double kCardanoK = 11640828.628056321;
constexpr double kKelvin = 273.15;

// Cube root as the firmware tools compute it; its argument is always positive here.
double cube_root(double x) { return std::exp(std::log(x) / 3.0); }

}  // namespace

CoolerStatusBlock decode_cooler_status(const uint8_t* block) {
  return {static_cast<int16_t>((block[1] << 8) | block[2]), block[3]};
}

double resistance_to_celsius(double kohm) {
  const double r = std::clamp(kohm, kThermistorMinKohm, kThermistorMaxKohm);
  const double l = std::log(r);
  return 1.0 / (kA + kB * l + kC * l * l * l) - kKelvin;
}

double millivolt_to_celsius(double mv) {
  return resistance_to_celsius(33.0 / (mv / 1000.0 + 1.625) - 10.0);
}

double celsius_to_resistance(double celsius) {
  const double t = std::clamp(celsius, kThermistorMinCelsius, kThermistorMaxCelsius);
  const double y = (kA - 1.0 / (t + kKelvin)) / kC;
  const double s = std::sqrt(y * y / 4.0 + kCardanoK);
  const double l = cube_root(s - y / 2.0) - cube_root(s + y / 2.0);
  return std::exp(l);
}

double celsius_to_millivolt(double celsius) { return 33000.0 / (celsius_to_resistance(celsius) + 10.0) - 1625.0; }

ExposureSplit split_exposure(double e, double a, double b, double m, double t) {
  ExposureSplit split{0, 0};
  double lines;
  if (e <= m * t + a) {
    lines = std::trunc(m - (e - a) / t);
  } else {
    const double x = m * t + b;
    const double d = e - x;
    split.longcount = d > 0.0 ? static_cast<uint32_t>(std::trunc(d)) + 1 : 1;
    lines = std::trunc((x - (e - split.longcount)) / t);
  }
  split.lines = static_cast<uint32_t>(std::clamp(lines, 0.0, std::trunc(m)));
  return split;
}

}  // namespace zv
