// A USB2 camera of a registered class on a bare simulated device whose sensor keeps the 16-bit
// registers written with 0xBB and answers them with 0xB7 (most significant byte first); the OUT
// requests it sent, as values tests compare.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "support/attached_camera.h"
#include "support/clock_fixture.h"
#include "support/control_outs.h"

namespace zv::test {

inline constexpr uint8_t kSensorWrite = 0xBB, kSensorRead = 0xB7;

// A camera of the registered class on a bare simulated device with a sensor register file.
struct Usb2SensorRig {
  explicit Usb2SensorRig(const char* class_name, double clock_scale = 1000.0) : scale(clock_scale) {
    attached.set_camera(std::unique_ptr<ZORBASE>(zv::RegisteredCameraClass(class_name)()));
    cam = attached.camera;
    cam->usbtype = ZORVEX_USBTYPE_CYUSB;
    handle = attached.handle;
    attached.device->on_request(kSensorWrite, [this](const zv::usb::ControlSetup& s, std::span<uint8_t> d) {
      std::lock_guard lock(mutex);
      if (d.size() == 2) regs[s.index] = static_cast<uint16_t>(d[0] << 8 | d[1]);
      return zv::sim::ControlAnswer::ok(d.size());
    });
    attached.device->on_request(kSensorRead, [this](const zv::usb::ControlSetup& s, std::span<uint8_t> d) {
      std::lock_guard lock(mutex);
      const uint16_t v = regs.count(s.index) != 0 ? regs[s.index] : 0;
      if (d.size() >= 2) {
        d[0] = static_cast<uint8_t>(v >> 8);
        d[1] = static_cast<uint8_t>(v);
      }
      return zv::sim::ControlAnswer::ok(std::min<size_t>(d.size(), 2));
    });
  }
  uint16_t reg(uint16_t r) {
    std::lock_guard lock(mutex);
    return regs[r];
  }
  std::vector<Out> sent() const { return outs(*attached.device); }
  // The OUT requests of one code, in order.
  std::vector<Out> sent(uint8_t request) const {
    std::vector<Out> list;
    for (const Out& o : sent())
      if (o.request == request) list.push_back(o);
    return list;
  }
  // The values written to one sensor register, in order.
  std::vector<uint16_t> writes(uint16_t r) const {
    std::vector<uint16_t> list;
    for (const Out& o : sent(kSensorWrite))
      if (o.index == r) list.push_back(static_cast<uint16_t>(o.data[0] << 8 | o.data[1]));
    return list;
  }
  void clear() { attached.device->trace().clear(); }

  ScopedTimeScale scale;
  AttachedCamera attached;
  ZORBASE* cam = nullptr;
  uint64_t handle = 0;
  std::mutex mutex;
  std::map<uint16_t, uint16_t> regs;
};

}  // namespace zv::test
