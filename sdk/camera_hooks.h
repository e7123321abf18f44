// What the stream reader needs from the camera object (ZORBASE). It is reached through this
// table so that the reader does not know the camera's type; until the camera installs its
// entries, the reader behaves as if there were no camera behind the record.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv {

struct CameraHooks {
  // ZORBASE::GetChipMemoryLength: bytes of one frame in camera memory. Sizes the reader's
  // assembly buffer and frame queue.
  uint32_t (*chipMemoryLength)(ZORBASE& camera) = nullptr;
  // ZORCAM::ResetUSBPipe, after a failed ring transfer on a device that is not reset whole.
  int32_t (*resetUsbPipe)(ZORBASE& camera, uint64_t handle) = nullptr;
};

// The installed entries. Install before any camera exists; entries left null are skipped.
CameraHooks camera_hooks();
void install_camera_hooks(const CameraHooks& hooks);

}  // namespace zv
