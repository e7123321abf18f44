#include "support/fake_camera.h"

#include <cstdio>

#include "sdk/camera_hooks.h"

namespace zv::test {
namespace {

FakeCamera* fake(ZORBASE* camera) { return dynamic_cast<FakeCamera*>(camera); }

}  // namespace

void InstallFakeCameraHooks() {
  // The library's own entries first, so that the first camera made later does not put them back.
  link_camera_hooks();
  const CameraHooks library = camera_hooks();
  static CameraHooks previous;
  previous = library;
  CameraHooks hooks = library;
  hooks.usbType = [](const ZORBASE& c) {
    const auto* f = dynamic_cast<const FakeCamera*>(&c);
    return f != nullptr ? f->usbType : c.usbtype;
  };
  hooks.destroy = [](ZORBASE* c) {
    FakeCamera* f = fake(c);
    if (f == nullptr) return previous.destroy(c);
    if (f->destroyed != nullptr) *f->destroyed = true;
  };
  hooks.stopAndClose = [](uint32_t index) {
    if (FakeCamera* f = fake(cydev[index].camera)) ++f->stopAndCloseCalls;
    cydev[index].isopen = 0;
  };
  install_camera_hooks(hooks);
}

uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle) {
  CyDev& d = cydev[index];
  d.handle = handle != 0 ? handle : 0x5A000 + index;
  d.vid = 0x1618;
  d.pid = pid;
  d.camera = camera.camera();
  d.port.set_usb_driver(usbDriver);
  d.port.bind(d.vid, d.pid);
  d.usbType = camera.usbType;
  std::snprintf(d.camid, sizeof d.camid, "FAKE-%04X-%u", pid, index);
  d.isopen = 1;
  d.status = ZORVEX_CAMERA_ADDED;
  d.port.reset_for_open();
  return d.handle;
}

}  // namespace zv::test
