/*
 * Keeps a record of what the host sends to the simulated camera. The handlers registered by
 * install() store sensor registers, timing blocks and decoded interrupt messages, and the
 * accessors return copies of them. One mutex guards all of this state, so it can be read while the
 * device is serving requests. The factory at the end builds the device and gives it ownership of
 * the model, whose handlers capture `this`.
 */
#include "sim/viewwillowe_model.h"

#include <algorithm>

namespace zv::sim {

namespace {

constexpr uint8_t kWillowSensorRequest = 0xB8;
constexpr uint8_t kWillowTimingRequest = 0xB5;
// The device-interface class the camera's WinUSB driver installs.
constexpr GUID kViewAspenEClass = {0x68F1A82A, 0xBE57, 0x40FE, {0xB7, 0x82, 0xC2, 0x64, 0xF6, 0xBB, 0x73, 0x64}};

}  // namespace

void ViewWillowEModel::install(SimDevice& device) {
  device.on_request(kWillowSensorRequest, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    // Only an exact 19-byte stage is accepted, so data[1] and data[2] exist; a refused stage
    // changes nothing but the counter. An 8-bit address cannot run past the 256 registers.
    if (data.size() != kRegisterStageBytes) {
      ++refused_;
      return ControlAnswer::stall();
    }
    registers_[data[1]] = data[2];
    writes_.emplace_back(data[1], data[2]);
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kWillowTimingRequest, [this](const usb::ControlSetup&, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (data.size() != kTimingBlockBytes) {
      ++refused_;
      return ControlAnswer::stall();
    }
    std::array<uint8_t, kTimingBlockBytes> block{};
    std::copy(data.begin(), data.end(), block.begin());
    blocks_.push_back(block);
    return ControlAnswer::ok(data.size());
  });
  device.on_pipe_out(kMessageEndpoint, [this](std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    messages_.push_back(decode_interrupt_message(InterruptDialect::ViewWillowE, kMessageEndpoint, bytes));
    return true;
  });
}

uint8_t ViewWillowEModel::reg(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return registers_[address];
}

uint16_t ViewWillowEModel::reg16(uint8_t low, uint8_t high) const {
  std::lock_guard lock(mutex_);
  // With 0x12 in the high register and 0x34 in the low one the result is 0x1234. One lock covers
  // both reads, so no write lands between them.
  return static_cast<uint16_t>(registers_[high] << 8 | registers_[low]);
}

std::vector<std::pair<uint8_t, uint8_t>> ViewWillowEModel::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<std::array<uint8_t, ViewWillowEModel::kTimingBlockBytes>> ViewWillowEModel::timing_blocks() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

std::array<uint16_t, 4> ViewWillowEModel::timing_values(const std::array<uint8_t, kTimingBlockBytes>& block) {
  std::array<uint16_t, 4> values{};
  // Byte 0 is skipped: value 0 comes from bytes 1 and 2, value 3 from bytes 7 and 8.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(read_be(&block[1 + 2 * i], 2));
  return values;
}

std::vector<InterruptMessage> ViewWillowEModel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

size_t ViewWillowEModel::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::shared_ptr<SimDevice> make_viewwillowe_camera(std::string_view model) {
  if (model != "VIEWWILLOWE") return nullptr;
  DeviceSpec spec = DeviceSpec::winusb("VIEWASPENE", kViewAspenEClass);
  // Endpoint 0x01 has to match kMessageEndpoint, where install() listens for messages.
  spec.endpoints = {{0x01, usb::EndpointType::Interrupt},
                    {0x81, usb::EndpointType::Interrupt},
                    {0x86, usb::EndpointType::Bulk}};
  auto device = SimDevice::create(spec);
  device->set_model(std::make_unique<ViewWillowEModel>());
  return device;
}

}  // namespace zv::sim
