/*
 * Puts a minimal ZORBASE into a device record and mirrors what happens to it into a FakeCamera
 * that the test owns. AttachRecord fills the record and hands the camera over. The two objects
 * then point at each other, so the FakeCamera has to outlive the camera in the record; its
 * destructor resets a record that still holds one.
 */
#include "support/fake_camera.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "camera/zorbase.h"

namespace zv::test {
namespace {

class FakeZorbase : public ZORBASE {
 public:
  explicit FakeZorbase(FakeCamera& stats) : stats_(stats) {
    usbtype = stats.usbType;
    stats_.object = this;
  }
  ~FakeZorbase() override {
    // Copied out now because the flag dies with this object.
    stats_.flagquit = flagquit.load() != 0;
    stats_.object = nullptr;
    if (stats_.destroyed != nullptr) *stats_.destroyed = true;
  }
  uint32_t GetChipMemoryLength() override { return stats_.chipMemory; }
  int32_t DisConnectCamera(uint64_t) override {
    ++stats_.stopAndCloseCalls;
    return 0;
  }
  bool start_overrunning_thread(const std::atomic<bool>& release) {
    // The thread keeps `this` and a reference to `release`, so both must stay alive until it has
    // seen the flag set; a stop request alone does not end the loop.
    return threads()[0].start("overrunning", [this, &release](const zv::StopToken& stop) {
      while (!release.load()) {
        (void)flagquit.load();  // a use of the camera for the address sanitizer to watch
        (void)stop.stop_requested();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }

 private:
  FakeCamera& stats_;
};

}  // namespace

bool FakeCamera::start_overrunning_thread(const std::atomic<bool>& release) {
  auto* fake = dynamic_cast<FakeZorbase*>(object);
  return fake != nullptr && fake->start_overrunning_thread(release);
}

FakeCamera::~FakeCamera() {
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (object != nullptr && cydev[i].camera.get() == object) ResetCyDev(i);
}

uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle) {
  CyDev& d = cydev[index];
  // A handle of 0 asks for a default that differs per record: index 3 gets 0x5A003.
  d.handle = handle != 0 ? handle : 0x5A000 + index;
  d.vid = 0x1618;
  d.pid = pid;
  d.port.set_usb_driver(usbDriver);
  d.port.bind(d.vid, d.pid);
  auto fake = std::make_unique<FakeZorbase>(camera);
  fake->attach({&d.port, d.vid, d.pid});
  SetRecordCamera(index, std::move(fake));
  d.usbType = camera.usbType;
  std::snprintf(d.camid, sizeof d.camid, "FAKE-%04X-%u", pid, index);
  d.isopen = 1;
  d.status = ZORVEX_CAMERA_ADDED;
  d.port.reset_for_open();
  return d.handle;
}

}  // namespace zv::test
