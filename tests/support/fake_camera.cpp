#include "support/fake_camera.h"

#include <cstdio>

#include "sdk/camera_hooks.h"

namespace zv::test {
namespace {

FakeCamera& Fake(ZORBASE& camera) { return reinterpret_cast<FakeCamera&>(camera); }

}  // namespace

void InstallFakeCameraHooks() {
  CameraHooks hooks;
  hooks.usbType = [](const ZORBASE& c) { return Fake(const_cast<ZORBASE&>(c)).usbType; };
  hooks.raiseFlagQuit = [](ZORBASE& c) { Fake(c).flagquit = true; };
  hooks.destroy = [](ZORBASE* c) {
    if (Fake(*c).destroyed != nullptr) *Fake(*c).destroyed = true;
  };
  hooks.stopAndClose = [](uint32_t index) {
    if (cydev[index].camera != nullptr) ++Fake(*cydev[index].camera).stopAndCloseCalls;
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
