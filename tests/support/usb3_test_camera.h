// What the test-only USB3 models share: settings that are only stored, as the plainest USB3
// models do, and the simulated USB3 camera they talk to, plugged on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/usb/usb_backend.h"
#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"

namespace zv::test {

template <typename Base>
class StoredSettings : public Base {
 public:
  using Base::Base;
  int32_t SetChipGain(uint64_t, double gain) override {
    this->camgain = gain;
    return 0;
  }
  int32_t SetChipExposeTime(uint64_t, double us) override {
    this->camtime = us;
    return 0;
  }
};

struct PluggedUsb3Camera {
  std::shared_ptr<sim::SimDevice> device;
  sim::Usb3CameraModel* model = nullptr;  // owned by the device
};

// A simulated USB3 camera of `product_id` on the bus; it streams steadily unless `sim` sets a rate.
inline PluggedUsb3Camera plug_usb3_camera(uint16_t product_id, sim::Usb3ModelProfile sim,
                                          const std::array<uint8_t, 16>& serial = {}) {
  usb::set_wait_ceiling_ms(5000);
  if (sim.frame_interval_ms == 0) sim.frame_interval_ms = 2;  // a steady stream, not a busy one
  sim::DeviceSpec spec = sim::Usb3CameraModel::device_spec(product_id);
  spec.serial = serial;
  PluggedUsb3Camera plugged{sim::SimDevice::create(std::move(spec))};
  plugged.model = new sim::Usb3CameraModel(std::move(sim));
  plugged.device->set_model(std::unique_ptr<sim::CameraModel>(plugged.model));
  plugged.device->plug();
  return plugged;
}

}  // namespace zv::test
