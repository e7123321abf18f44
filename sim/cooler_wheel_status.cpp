/*
 * Answers status reads from the state of a cooler model and a filter wheel, and changes that state
 * from the host's messages. install() connects the status endpoint to block() and the wheel
 * request to take_wheel_order(); cooler messages reach apply(), either through
 * install_cooler_messages() or from a caller that decoded them. The handlers, the setters and
 * block() take one mutex, so a block shows the wheel and drive settings of one moment.
 */
#include "sim/cooler_wheel_status.h"

#include <algorithm>
#include <cmath>

#include "sim/sim_device.h"

namespace zv::sim {
namespace {

constexpr double kMillivoltPerCode = 1.024;
constexpr uint8_t kFirmwarePwmOff = 127;  // the firmware's PWM byte: 0 full power .. 127 off
constexpr size_t kDriveByte = 3;
constexpr size_t kWheelByte = 9;
constexpr size_t kCoolerBytes = 4;  // bytes 0 .. 3
constexpr uint8_t kSlotNumberRequest = 0xC1;
constexpr uint8_t kSlotCharacterRequest = 0xD0;

}  // namespace

CoolerWheelStatus::CoolerWheelStatus(const CoolerWheelSpec& spec) : spec_(spec), thermal_(spec.thermal) {}

void CoolerWheelStatus::install(SimDevice& device) {
  // The handlers capture `this`, so this object must outlive their use by the device.
  device.on_interrupt_in(spec_.status_in, [this](size_t) { return block(); });
  const uint8_t request =
      spec_.wheel_orders == WheelOrderForm::SlotNumber ? kSlotNumberRequest : kSlotCharacterRequest;
  device.on_request(request, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    take_wheel_order({data.begin(), data.end()});
    return ControlAnswer::ok(data.size());
  });
}

void CoolerWheelStatus::install_cooler_messages(SimDevice& device, uint8_t endpoint) {
  device.on_pipe_out(endpoint, [this, endpoint](std::span<const uint8_t> bytes) {
    InterruptMessage message = decode_interrupt_message(InterruptDialect::Ccd, endpoint, bytes);
    if (!apply(message)) return true;  // taken, and meaningless to this camera
    // Locked only after apply() has returned, because apply() takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    cooler_messages_.push_back(std::move(message));
    return true;
  });
}

void CoolerWheelStatus::take_wheel_order(std::vector<uint8_t> order) {
  std::lock_guard lock(mutex_);
  if (order.size() == 1) {
    // The wheel reports slot n as position n + 1.
    const int slot = spec_.wheel_orders == WheelOrderForm::SlotNumber ? order[0] : order[0] - '0';
    // The slot is an int so that a character below '0' turns negative and is refused here.
    // Character '3' gives slot 3, position 4.
    if (slot >= 0 && slot < spec_.wheel_slots) wheel_position_ = static_cast<uint8_t>(slot + 1);
  }
  wheel_orders_.push_back(std::move(order));
}

bool CoolerWheelStatus::apply(const InterruptMessage& message) {
  if (message.kind != MessageKind::CoolerPwm && message.kind != MessageKind::CoolerTarget) return false;
  if (message.values.empty()) return false;
  std::lock_guard lock(mutex_);
  if (message.kind == MessageKind::CoolerPwm) {
    firmware_regulates_ = false;
    host_pwm_ = static_cast<uint8_t>(message.values[0]);
    thermal_.set_pwm(host_pwm_);
  } else {
    firmware_regulates_ = true;
    // The message carries a code and the model takes millivolts: code 1000 becomes 1024 mV.
    thermal_.regulate_to_millivolt(static_cast<double>(message.values[0]) * kMillivoltPerCode);
  }
  return true;
}

// The whole block; the device cuts it to the read.
std::vector<uint8_t> CoolerWheelStatus::block() {
  // At least four bytes, so the writes to bytes 1 to 3 stay in range even for a shorter
  // status_length.
  std::vector<uint8_t> bytes(std::max(spec_.status_length, kCoolerBytes), 0);
  std::lock_guard lock(mutex_);
  const auto raw = static_cast<uint16_t>(thermal_.thermistor_raw());
  bytes[1] = static_cast<uint8_t>(raw >> 8);
  bytes[2] = static_cast<uint8_t>(raw & 0xFF);
  uint8_t drive = host_pwm_;
  // A held value wins over both cooler modes, but the model below it keeps its own setting.
  if (held_drive_) {
    drive = *held_drive_;
  } else if (firmware_regulates_) {
    // The firmware's scale runs backwards: power 0.5 gives 63.5, rounded to 64, so the byte is 63;
    // full power gives 0.
    drive = static_cast<uint8_t>(kFirmwarePwmOff - std::lround(thermal_.power() * kFirmwarePwmOff));
  }
  bytes[kDriveByte] = drive;
  if (bytes.size() > kWheelByte) bytes[kWheelByte] = wheel_position_;
  return bytes;
}

void CoolerWheelStatus::hold_drive_byte(std::optional<uint8_t> value) {
  std::lock_guard lock(mutex_);
  held_drive_ = value;
}

uint8_t CoolerWheelStatus::wheel_position() const {
  std::lock_guard lock(mutex_);
  return wheel_position_;
}

void CoolerWheelStatus::set_wheel_position(uint8_t position) {
  std::lock_guard lock(mutex_);
  // Stored without a check against the slot count, and kept until the next valid order or call.
  wheel_position_ = position;
}

std::vector<std::vector<uint8_t>> CoolerWheelStatus::wheel_orders() const {
  std::lock_guard lock(mutex_);
  return wheel_orders_;
}

std::vector<InterruptMessage> CoolerWheelStatus::cooler_messages() const {
  std::lock_guard lock(mutex_);
  return cooler_messages_;
}

}  // namespace zv::sim
