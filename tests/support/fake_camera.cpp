#include "support/fake_camera.h"

#include <cstdio>

#include "camera/record_link.h"
#include "sdk/camera_hooks.h"

namespace zv::test {
namespace {

FakeCamera* fake(ZORBASE* camera) { return dynamic_cast<FakeCamera*>(camera); }

}  // namespace

void InstallFakeCameraHooks() {
  // The library's own entries first, so that the first camera made later does not put them back.
  record_link::link_camera_hooks();
  const CameraHooks library = camera_hooks();
  static CameraHooks previous;
  previous = library;
  CameraHooks hooks = library;
  hooks.usbType = [](const ZORBASE& c) {
    const auto* f = dynamic_cast<const FakeCamera*>(&c);
    return f != nullptr ? f->usbType : c.usbtype;
  };
  hooks.resetUsbPipe = [](ZORBASE& c, uint64_t handle) {
    FakeCamera* f = fake(&c);
    if (f == nullptr) return previous.resetUsbPipe(c, handle);
    ++f->resetPipeCalls;
    return 0;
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
  d.usbDriver = usbDriver;
  d.usbType = camera.usbType;
  std::snprintf(d.camid, sizeof d.camid, "FAKE-%04X-%u", pid, index);
  d.isopen = 1;
  d.status = ZORVEX_CAMERA_ADDED;
  d.RawDataLen = -1;
  d.depth = 8;
  return d.handle;
}

}  // namespace zv::test
