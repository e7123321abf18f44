/*
 * Plays the wheel through two vendor request handlers that share one mutex-guarded state. An order
 * stores either a target slot or a question, and a later read answers whatever question was stored
 * last. The handlers capture this object, so it must outlive their use by the device.
 */
#include "sim/filter_wheel.h"

#include <algorithm>

#include "sim/sim_device.h"

namespace zv::sim {

void FilterWheel::install(SimDevice& device) {
  device.on_request(0xC1, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    std::string order(data.begin(), data.end());
    std::lock_guard lock(mutex_);
    orders_.push_back(order);
    if (order.size() == 1) {
      // Without a wheel the move is still accepted and logged, but sets no target.
      if (!setup_.present) return ControlAnswer::ok(data.size());
      target_ = order[0];
      if (setup_.travel == WheelTravel::Instant) setup_.position = target_;
    } else {
      question_ = std::move(order);
    }
    return ControlAnswer::ok(data.size());
  });
  device.on_request(0xC3, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (!s.is_in()) return ControlAnswer::stall();
    // answer() takes the mutex itself, so it must not be held here.
    const std::vector<uint8_t> bytes = answer(data.size());
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return ControlAnswer::ok(data.size());
  });
}

std::vector<uint8_t> FilterWheel::answer(size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  if (length == 0) return bytes;
  std::lock_guard lock(mutex_);
  if (question_ == "VRS") {
    bytes[0] = setup_.present ? '2' : '0';
  } else if (!setup_.present) {
    return bytes;
  } else if (question_ == "NOW") {
    bytes[0] = static_cast<uint8_t>(setup_.position);
    // The slot is reported before the step: from '1' to '3', three polls answer '1', '2', '3'. A
    // target of 0 means no move was ordered.
    if (setup_.travel == WheelTravel::SlotPerPoll && target_ != 0 && setup_.position != target_)
      setup_.position = static_cast<char>(setup_.position + (target_ > setup_.position ? 1 : -1));
  } else if (question_ == "MXP") {
    bytes[0] = static_cast<uint8_t>('0' + setup_.slots);
  }
  return bytes;
}

void FilterWheel::set_setup(const WheelSetup& setup) {
  std::lock_guard lock(mutex_);
  setup_ = setup;
  // Dropping the old target keeps the wheel from travelling away from its new position.
  target_ = 0;
}

char FilterWheel::position() const {
  std::lock_guard lock(mutex_);
  return setup_.position;
}

std::vector<std::string> FilterWheel::orders() const {
  std::lock_guard lock(mutex_);
  return orders_;
}

}  // namespace zv::sim
