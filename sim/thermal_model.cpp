#include "sim/thermal_model.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace zv::sim {
namespace {

// The thermistor part: Steinhart-Hart coefficients for ln(R / 1 kOhm), 1/K.
constexpr double kShA = 0.002679;
constexpr double kShB = 0.000291;
constexpr double kShC = 4.28e-7;
constexpr double kKelvin = 273.15;
// The divider: the thermistor above a fixed resistor on the 3.3 V rail; the amplifier reads the
// lower node against a 1.625 V reference.
constexpr double kSupplyMv = 3300.0;
constexpr double kFixedKohm = 10.0;
constexpr double kReferenceMv = 1625.0;
// Longest step of the simulation, so regulation stays smooth however rarely it is asked.
constexpr double kStepMs = 100.0;

double celsius_of_ln_r(double ln_r) { return 1.0 / (kShA + kShB * ln_r + kShC * ln_r * ln_r * ln_r) - kKelvin; }

// Bisection over [lo, hi] for f(x) = y, f monotonic.
template <typename F>
double solve(F f, double y, double lo, double hi) {
  const bool rising = f(hi) > f(lo);
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((f(mid) < y) == rising ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

ThermalModel::ThermalModel(ThermalSpec spec)
    : spec_(spec), temperature_c_(spec.ambient_c), updated_us_(platform::now_us()) {}

double ThermalModel::thermistor_kohm(double celsius) {
  return std::exp(solve(celsius_of_ln_r, celsius, std::log(0.01), std::log(10000.0)));
}

double ThermalModel::divider_millivolt(double kohm) { return kSupplyMv * kFixedKohm / (kohm + kFixedKohm) - kReferenceMv; }

double ThermalModel::millivolt_of(double celsius) { return divider_millivolt(thermistor_kohm(celsius)); }

void ThermalModel::set_pwm(uint8_t pwm) { set_power(pwm / 255.0); }

void ThermalModel::set_power(double power) {
  std::lock_guard lock(mutex_);
  advance_locked();
  mode_ = Mode::Power;
  power_ = std::clamp(power, 0.0, 1.0);
}

void ThermalModel::regulate_to_celsius(double target_c) {
  std::lock_guard lock(mutex_);
  advance_locked();
  mode_ = Mode::Celsius;
  target_ = target_c;
}

void ThermalModel::regulate_to_millivolt(double target_mv) {
  regulate_to_celsius(solve(millivolt_of, target_mv, -90.0, 150.0));
}

double ThermalModel::regulated_power_locked() const {
  // The power that holds the target, corrected by the present error.
  const double hold = (spec_.ambient_c - target_) / spec_.max_drop_c;
  return std::clamp(hold + spec_.regulation_gain * (temperature_c_ - target_), 0.0, 1.0);
}

void ThermalModel::advance_locked() {
  const int64_t now = platform::now_us();
  double left_ms = (now - updated_us_) / 1000.0;
  updated_us_ = now;
  while (left_ms > 0) {
    const double dt = std::min(left_ms, kStepMs);
    if (mode_ != Mode::Power) power_ = regulated_power_locked();
    const double level = spec_.ambient_c - spec_.max_drop_c * power_;
    temperature_c_ = level + (temperature_c_ - level) * std::exp(-dt / spec_.time_constant_ms);
    left_ms -= dt;
  }
}

double ThermalModel::temperature_c() {
  std::lock_guard lock(mutex_);
  advance_locked();
  return temperature_c_;
}

double ThermalModel::power() {
  std::lock_guard lock(mutex_);
  advance_locked();
  return power_;
}

double ThermalModel::thermistor_millivolt() { return millivolt_of(temperature_c()); }

int16_t ThermalModel::thermistor_raw() { return static_cast<int16_t>(std::trunc(thermistor_millivolt() / 1.024)); }

}  // namespace zv::sim
