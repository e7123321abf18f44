#include "support/fake_camera.h"

#include <cstdio>
#include <memory>

#include "camera/record_link.h"
#include "camera/zorbase.h"
#include "sdk/camera_hooks.h"

namespace zv::test {
namespace {

class FakeZorbase : public ZORBASE {
 public:
  explicit FakeZorbase(FakeCamera& stats) : stats_(stats) {
    usbtype = stats.usbType;
    stats_.object = this;
  }
  ~FakeZorbase() override {
    stats_.flagquit = flagquit.load() != 0;
    stats_.object = nullptr;
    if (stats_.destroyed != nullptr) *stats_.destroyed = true;
  }
  uint32_t GetChipMemoryLength() override { return stats_.chipMemory; }
  int32_t DisConnectCamera(uint64_t) override {
    ++stats_.stopAndCloseCalls;
    return 0;
  }
  FakeCamera& stats() { return stats_; }

 private:
  FakeCamera& stats_;
};

FakeCamera& Stats(ZORBASE& camera) { return static_cast<FakeZorbase&>(camera).stats(); }

}  // namespace

FakeCamera::~FakeCamera() {
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (object != nullptr && cydev[i].camera.get() == object) ResetCyDev(i);
}

void InstallFakeCameraHooks() {
  record_link::link_camera_hooks();  // once only: the fake entries are not replaced later
  CameraHooks hooks;
  hooks.chipMemoryLength = [](ZORBASE& c) { return Stats(c).chipMemory; };
  hooks.resetUsbPipe = [](ZORBASE& c, uint64_t) {
    ++Stats(c).resetPipeCalls;
    return 0;
  };
  install_camera_hooks(hooks);
}

uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle) {
  CyDev& d = cydev[index];
  SetRecordCamera(index, std::make_unique<FakeZorbase>(camera));
  d.handle = handle != 0 ? handle : 0x5A000 + index;
  d.vid = 0x1618;
  d.pid = pid;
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
