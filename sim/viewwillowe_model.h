// The VIEWWILLOWE camera as its firmware answers, found behind WinUSB under the product code
// VIEWASPENE and its interface class:
//
//   0xB8 OUT   a sensor register: data [0, register, value, ...] (8-bit registers and values)
//   0xB5 OUT   the 64-byte window timing block: [0, four 16-bit values high byte first, ...]
//   0xB3 OUT   starts the camera's stream (no frame is modelled: the camera sends none here)
//   ep 1 OUT   interrupt messages: [0x00] stops the sensor for a window change, [0x04, 0x0A, ...]
//              starts it again, [0x03, r, g, g, b] sets the white balance
//
//   auto device = sim::make_viewwillowe_camera("VIEWWILLOWE");  // not plugged
//   auto& camera = static_cast<sim::ViewWillowEModel&>(*device->model());
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/camera_model.h"
#include "sim/protocol_decode.h"
#include "sim/sim_device.h"

namespace zv::sim {

class ViewWillowEModel : public CameraModel {
 public:
  static constexpr size_t kRegisterStageBytes = 19;
  static constexpr size_t kTimingBlockBytes = 64;
  static constexpr uint8_t kMessageEndpoint = 0x01;

  void install(SimDevice& device) override;

  // The register as last written (0 at power-up).
  uint8_t reg(uint8_t address) const;
  // A 16-bit quantity held in two registers.
  uint16_t reg16(uint8_t low, uint8_t high) const;
  // Every register write in order: (register, value).
  std::vector<std::pair<uint8_t, uint8_t>> writes() const;
  // The timing blocks as sent, and the four values of one.
  std::vector<std::array<uint8_t, kTimingBlockBytes>> timing_blocks() const;
  static std::array<uint16_t, 4> timing_values(const std::array<uint8_t, kTimingBlockBytes>& block);
  // The interrupt messages as the camera read them.
  std::vector<InterruptMessage> messages() const;
  // Stages and blocks of another length than the camera takes (the camera stalls them).
  size_t refused() const;

 private:
  mutable std::mutex mutex_;
  std::array<uint8_t, 256> registers_{};
  std::vector<std::pair<uint8_t, uint8_t>> writes_;
  std::vector<std::array<uint8_t, kTimingBlockBytes>> blocks_;
  std::vector<InterruptMessage> messages_;
  size_t refused_ = 0;
};

// The camera of the model name ("VIEWWILLOWE"), with its WinUSB identity; null for another name.
std::shared_ptr<SimDevice> make_viewwillowe_camera(std::string_view model);

}  // namespace zv::sim
