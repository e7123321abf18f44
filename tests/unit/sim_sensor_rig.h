// A host's view of the simulated stream sensor and DOGWOOD cameras: raw vendor requests and
// bulk reads written from the byte layouts, nothing of the library's encoders.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "sim/sensor_identities.h"
#include "sim_usb3_rig.h"

namespace zv::test {

inline const std::vector<uint8_t> kEndMarker = {0xEE, 0x11, 0xDD, 0x22};

class SimSensor : public SimUsb3 {
 protected:
  // Plugs the model of that name; reads go to its bulk-in endpoint.
  template <typename Model>
  Model& attach(const std::string& name, bool super_speed = true) {
    usb::set_wait_ceiling_ms(5000);
    device_ = sim::make_sensor_camera(name, super_speed);
    EXPECT_NE(device_, nullptr) << name;
    bulk_in_ = sim::sensor_camera_identity(name)->bulk_in;
    device_->plug();
    return *dynamic_cast<Model*>(device_->model());
  }
  // One sensor register per request, a wider value low byte first.
  void sensor(uint16_t chip, std::initializer_list<uint16_t> regs, uint32_t value) {
    sensor(chip, std::vector<uint16_t>(regs), value);
  }
  void sensor(uint16_t chip, const std::vector<uint16_t>& regs, uint32_t value) {
    for (uint16_t r : regs) {
      ASSERT_EQ(out(0xB8, chip, r, {static_cast<uint8_t>(value & 0xFF)}), usb::Status::Ok);
      value >>= 8;
    }
  }
  using SimUsb3::fpga;
  // A quantity most significant byte first over the registers.
  void fpga(std::initializer_list<uint8_t> regs, uint32_t value) {
    unsigned shift = 8 * static_cast<unsigned>(regs.size());
    for (uint8_t r : regs) {
      shift -= 8;
      fpga(r, static_cast<uint8_t>(value >> shift));
    }
  }
  // The transfers of one streamed frame: up to the one that ends in the marker.
  std::vector<uint8_t> read_frame() {
    std::vector<uint8_t> frame;
    for (int i = 0; i < 64; ++i) {
      const auto t = read(1 << 20, 2000);
      if (t.empty()) break;
      frame.insert(frame.end(), t.begin(), t.end());
      if (t.size() >= 4 && std::equal(t.end() - 4, t.end(), kEndMarker.begin())) break;
    }
    return frame;
  }
};

}  // namespace zv::test
