// A low-level-command model, made by its class name as the factory makes it, on a simulated
// vendor-kit device: its requests cross the USB layer into the device's trace, where the tests
// read the low-level packets as the camera decodes them (sim/protocol_decode.h) and the register
// writes by (register, value).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/camera_registry.h"
#include "sim/protocol_decode.h"
#include "support/attached_camera.h"
#include "support/clock_fixture.h"

namespace zv::test {

// A packet as the tests write it: the opcode and its arguments.
struct Packet {
  uint8_t opcode;
  std::vector<uint32_t> args;
  bool operator==(const Packet&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Packet& p) {
  os << std::hex << "A" << (p.opcode & 0x0F) << "(" << std::dec;
  for (size_t i = 0; i < p.args.size(); ++i) os << (i ? "," : "") << p.args[i];
  return os << ")";
}

// A register write of request 0xB9 or 0xBD.
struct RegisterWrite {
  uint16_t reg;
  uint16_t value;
  bool operator==(const RegisterWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RegisterWrite& w) {
  return os << "[" << w.reg << "]=" << w.value;
}

class LowLevelRig {
 public:
  explicit LowLevelRig(const char* class_name, uint8_t stream_mode = 0) {
    attached_ = std::make_unique<AttachedCamera>(full_profile(), nullptr, 0x2021);
    CameraConstructor make = RegisteredCameraClass(class_name);
    EXPECT_NE(make, nullptr) << class_name;
    if (make != nullptr) attached_->set_camera(std::unique_ptr<ZORBASE>(make()));
    cam().usbtype = ZORVEX_USBTYPE_CYUSB;
    cam().streammode = stream_mode;
  }

  ZORBASE& cam() { return *attached_->camera; }
  uint64_t handle() const { return attached_->handle; }
  sim::SimDevice& device() { return *attached_->device; }
  void clear() { attached_->device->trace().clear(); }

  // The low-level packets sent since the last clear, decoded as the camera reads them.
  std::vector<Packet> packets() const {
    std::vector<Packet> out;
    for (const sim::TraceEntry& e : attached_->device->trace().controls(0xD1)) {
      const auto c = sim::decode_low_level(e.data);
      EXPECT_TRUE(c.has_value()) << sim::describe(e);
      if (c) out.push_back({c->opcode, c->args});
    }
    return out;
  }
  std::vector<RegisterWrite> writes(uint8_t request) const {
    std::vector<RegisterWrite> out;
    for (const sim::TraceEntry& e : attached_->device->trace().controls(request))
      out.push_back({e.setup.index, e.setup.value});
    return out;
  }

 private:
  std::unique_ptr<AttachedCamera> attached_;
};

}  // namespace zv::test
