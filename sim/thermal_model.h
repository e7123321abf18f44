// The sensor's thermal side of a cooled camera: a Peltier cooler pulling the sensor below the
// ambient temperature in proportion to its power, the sensor relaxing exponentially toward that
// level, and the thermistor divider the firmware reads. Time is the library clock, so a test's
// time scale speeds the cooling up with everything else.
#pragma once

#include <cstdint>
#include <mutex>

namespace zv::sim {

struct ThermalSpec {
  double ambient_c = 20.0;
  double max_drop_c = 40.0;      // below ambient at full power
  double time_constant_ms = 20000.0;
  // The firmware's own regulation toward a target: power per degree of error.
  double regulation_gain = 0.25;
};

class ThermalModel {
 public:
  explicit ThermalModel(ThermalSpec spec = {});

  // Host-driven power: the PWM byte of the cooler message (0 off .. 255 full).
  void set_pwm(uint8_t pwm);
  // Firmware regulation toward a sensor temperature, or toward a thermistor voltage (mV) as the
  // interrupt-message target gives it.
  void regulate_to_celsius(double target_c);
  void regulate_to_millivolt(double target_mv);
  // Firmware-driven fixed power, 0 .. 1.
  void set_power(double power);

  double temperature_c();
  double power();  // 0 .. 1, as driving the cooler now
  // The thermistor divider's reading and its raw 16-bit code (mV / 1.024, truncated).
  double thermistor_millivolt();
  int16_t thermistor_raw();

  // The physics, for tests of the model itself.
  static double thermistor_kohm(double celsius);
  static double divider_millivolt(double kohm);

 private:
  enum class Mode { Power, Celsius, Millivolt };
  // Brings the temperature up to the library clock's now.
  void advance_locked();
  double regulated_power_locked() const;
  static double millivolt_of(double celsius);

  std::mutex mutex_;
  ThermalSpec spec_;
  double temperature_c_;
  int64_t updated_us_;
  Mode mode_ = Mode::Power;
  double power_ = 0.0;
  double target_ = 0.0;
};

}  // namespace zv::sim
