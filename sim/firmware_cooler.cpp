/*
 * Turns three vendor requests into calls on a shared thermal model and reports its temperature and
 * power back. Target and mode arrive separately and in either order, so both are remembered and
 * regulation begins once automatic mode and a target are both there. Held values replace only what
 * is reported; the model runs on beneath them.
 */
#include "sim/firmware_cooler.h"

#include <algorithm>
#include <cmath>

#include "sim/protocol_decode.h"
#include "sim/sim_device.h"

namespace zv::sim {

void FirmwareCooler::install(SimDevice& device) {
  device.on_request(0xF2, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    std::optional<double> held;
    std::optional<uint8_t> held_power;
    {
      std::lock_guard lock(mutex_);
      held = held_c_;
      held_power = held_power_;
    }
    const double t = held.value_or(thermal_.temperature_c());
    // The sign travels apart from the magnitude: -12.34 gives sign 1 and 123 tenths, sent as 00
    // 7B. The clamp keeps a huge value from wrapping in 16 bits.
    const auto tenths = static_cast<uint16_t>(std::min(std::lround(std::fabs(t) * 10.0), 0xFFFFL));
    const uint8_t bytes[4] = {static_cast<uint8_t>(t < 0 ? 1 : 0), static_cast<uint8_t>(tenths >> 8),
                              static_cast<uint8_t>(tenths & 0xFF),
                              held_power.value_or(static_cast<uint8_t>(std::lround(thermal_.power() * 255.0)))};
    // A read longer than four bytes gets zeros behind the answer, a shorter one just its first
    // bytes.
    std::fill(data.begin(), data.end(), 0);
    std::copy_n(bytes, std::min(data.size(), sizeof bytes), data.begin());
    return ControlAnswer::ok(data.size());
  });
  device.on_request(0xF3, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    if (data.size() < 3) return ControlAnswer::stall();
    const double magnitude = read_be(&data[1], 2) / 10.0;
    const double target = data[0] != 0 ? -magnitude : magnitude;
    std::lock_guard lock(mutex_);
    target_c_ = target;
    // In manual mode, or before any mode was set, the target is only stored for a later 0xF4.
    if (automatic_.value_or(false)) thermal_.regulate_to_celsius(target);
    return ControlAnswer::ok(data.size());
  });
  device.on_request(0xF4, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    if (data.size() < 2) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    automatic_ = data[0] == 1;
    manual_power_ = data[1];
    if (*automatic_ && target_c_) thermal_.regulate_to_celsius(*target_c_);
    // Doubling restores the host's scale: 127 gives 254 / 255, about 0.996, and from 128 up the
    // power is capped at 1.
    if (!*automatic_) thermal_.set_power(std::min(1.0, data[1] * 2 / 255.0));
    return ControlAnswer::ok(data.size());
  });
}

void FirmwareCooler::hold_temperature(std::optional<double> celsius) {
  std::lock_guard lock(mutex_);
  held_c_ = celsius;
}

void FirmwareCooler::hold_power(std::optional<uint8_t> power) {
  std::lock_guard lock(mutex_);
  held_power_ = power;
}

std::optional<double> FirmwareCooler::target_c() const {
  std::lock_guard lock(mutex_);
  return target_c_;
}

std::optional<bool> FirmwareCooler::automatic() const {
  std::lock_guard lock(mutex_);
  return automatic_;
}

std::optional<uint8_t> FirmwareCooler::manual_power() const {
  std::lock_guard lock(mutex_);
  return manual_power_;
}

}  // namespace zv::sim
