// The status block a cooled camera sends on its interrupt IN endpoint, and what moves it: the
// sensor's cooler and the filter wheel plugged into the camera.
//
//   bytes 1-2  the sensor thermistor's raw code (mV / 1.024), signed, high byte first
//   byte 3     the cooler's drive byte: the host's PWM as sent, or, while the firmware regulates,
//              the firmware's own PWM byte (127 off .. 0 full power)
//   byte 9     the wheel's position, 1 for the first slot (only in a block of 10 bytes or more)
//
// Cooler messages (interrupt OUT): [0x01, pwm, flags] drives the cooler at pwm (0 .. 255);
// [0x02, lo, hi] has the firmware regulate toward the signed thermistor code hi:lo.
// Wheel orders (vendor request OUT), in the form the camera takes:
//
//   0xC1 [n]     slot number n (0 .. slots - 1)
//   0xD0 ['n']   slot character '0' .. slots - 1
//
// Other orders, and slots the wheel does not have, are recorded and leave the wheel where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/protocol_decode.h"
#include "sim/thermal_model.h"

namespace zv::sim {

class SimDevice;

enum class WheelOrderForm : uint8_t {
  SlotNumber,     // 0xC1 [n]
  SlotCharacter,  // 0xD0 ['n']
};

struct CoolerWheelSpec {
  ThermalSpec thermal = {};
  size_t status_length = 64;  // the block the camera sends (at least the 4 cooler bytes)
  uint8_t status_in = 0x81;
  WheelOrderForm wheel_orders = WheelOrderForm::SlotNumber;
  uint8_t wheel_slots = 9;
};

class CoolerWheelStatus {
 public:
  explicit CoolerWheelStatus(const CoolerWheelSpec& spec = {});

  // The status block and the wheel orders.
  void install(SimDevice& device);
  // Takes the interrupt OUT endpoint for the cooler messages alone, for a camera that sends
  // nothing else there (a camera with more messages decodes them and hands these to apply()).
  void install_cooler_messages(SimDevice& device, uint8_t endpoint);
  // A cooler message changes the cooler; false for any other message.
  bool apply(const InterruptMessage& message);

  ThermalModel& thermal() { return thermal_; }
  // Holds byte 3 at a value whatever drives the cooler (none: the cooler's own again).
  void hold_drive_byte(std::optional<uint8_t> value);
  std::vector<uint8_t> block();
  uint8_t wheel_position() const;
  // Puts the wheel at a position as byte 9 reports it (0: between slots).
  void set_wheel_position(uint8_t position);
  std::vector<std::vector<uint8_t>> wheel_orders() const;  // every order as it came
  std::vector<InterruptMessage> cooler_messages() const;   // those install_cooler_messages took

 private:
  void take_wheel_order(std::vector<uint8_t> order);

  const CoolerWheelSpec spec_;
  ThermalModel thermal_;

  mutable std::mutex mutex_;
  uint8_t wheel_position_ = 1;
  std::vector<std::vector<uint8_t>> wheel_orders_;
  std::vector<InterruptMessage> cooler_messages_;
  bool firmware_regulates_ = false;  // byte 3 is then the firmware's own PWM
  uint8_t host_pwm_ = 0;
  std::optional<uint8_t> held_drive_;
};

}  // namespace zv::sim
