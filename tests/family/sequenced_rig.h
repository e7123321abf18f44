// A registered FPGA-sequenced class on a bare simulated device, and the control writes it sends:
// sensor writes (0xB8) and FPGA writes (0xB9).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "camera/camera_registry.h"
#include "cameras/usb3/sequenced_base.h"
#include "support/attached_camera.h"
#include "support/clock_fixture.h"
#include "support/control_outs.h"

namespace zv::test::sequenced {


inline constexpr uint8_t kSensor = 0xB8, kFpga = 0xB9;

inline Out sensor(uint16_t chip, uint16_t reg, uint8_t v) { return {kSensor, chip, reg, {v}}; }
inline Out fpga(uint16_t reg, uint16_t v) { return {kFpga, v, reg, {static_cast<uint8_t>(v)}}; }
// A quantity over FPGA registers, most significant byte first.
inline void fpga_bytes(std::vector<Out>& outs, std::initializer_list<uint16_t> regs, uint32_t v) {
  unsigned shift = 8 * static_cast<unsigned>(regs.size());
  for (uint16_t r : regs) {
    shift -= 8;
    outs.push_back(fpga(r, static_cast<uint8_t>(v >> shift)));
  }
}

// A camera of the registered class on a bare simulated device, or on `model` when given.
struct SequencedRig {
  explicit SequencedRig(const char* class_name, std::unique_ptr<sim::CameraModel> model = nullptr)
      : attached(zv::test::full_profile(), std::move(model)) {
    attached.set_camera(std::unique_ptr<ZORBASE>(zv::RegisteredCameraClass(class_name)()));
    cam = dynamic_cast<SequencedBase*>(attached.camera);
    cam->usbtype = ZORVEX_USBTYPE_CYUSB;
    cam->is_superspeed = 1;
    handle = attached.handle;
  }
  std::vector<Out> sent() const { return zv::test::outs(*attached.device); }
  std::vector<Out> sent(uint8_t request) const {
    std::vector<Out> list;
    for (const Out& o : sent())
      if (o.request == request) list.push_back(o);
    return list;
  }
  // The last value written to an FPGA register, -1 for none.
  int32_t last_fpga(uint16_t reg) const {
    int32_t v = -1;
    for (const Out& o : sent(kFpga))
      if (o.index == reg) v = o.value;
    return v;
  }
  void clear() { attached.device->trace().clear(); }

  zv::test::ScopedTimeScale scale{1000.0};
  zv::test::AttachedCamera attached;
  SequencedBase* cam = nullptr;
  uint64_t handle = 0;
};

}  // namespace zv::test::sequenced
