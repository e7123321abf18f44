// The base camera's view of its device record, and the camera entries the device table and the
// stream reader reach a camera through.
#include "camera/record_link.h"

#include <mutex>

#include "camera/zorbase.h"
#include "sdk/camera_hooks.h"
#include "sdk/device_table.h"
#include "sdk/zorvex_3a.h"
#include "transport/stream_reader.h"

namespace zv::record_link {

namespace {

CyDev* record_of(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 ? nullptr : &cydev[index];
}

}  // namespace

bool usb_ids(uint64_t handle, uint16_t* vid, uint16_t* pid) {
  const CyDev* d = record_of(handle);
  if (d == nullptr) return false;
  *vid = d->vid;
  *pid = d->pid;
  return true;
}

bool begin_stream(uint64_t handle) { return BeginAsyZCamLive(handle); }

void stop_stream(uint64_t handle) { StopAsyZCamLive(handle); }

void discard_frames(uint64_t handle) {
  CyDev* d = record_of(handle);
  if (d == nullptr) return;
  // The reader gives way to this restart of its count; the queue is emptied from the consumer's
  // side, so a frame the reader is putting is never torn.
  d->RawDataLen = 0;
  d->imagequeue.Empty();
}

void init_auto_exposure(uint64_t handle, double exposure_us, double gain) { InitAECAGC(handle, exposure_us, gain); }

void release_auto_exposure(uint64_t handle) { ReleaseAECAGC(handle); }

void link_camera_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    CameraHooks hooks = camera_hooks();
    hooks.chipMemoryLength = [](ZORBASE& camera) { return camera.GetChipMemoryLength(); };
    hooks.resetUsbPipe = [](ZORBASE& camera, uint64_t handle) { return camera.ResetUSBPipe(handle); };
    install_camera_hooks(hooks);
  });
}

}  // namespace zv::record_link
