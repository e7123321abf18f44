// What the device table and the stream reader need from parts built on top of them: the
// camera object (ZORBASE), the camera exports that end an open camera's work, and the
// virtual-webcam glue. They are reached through this table so that those parts plug in
// without the table or the reader knowing their types; until a part installs its entries,
// the table behaves as if there were no camera behind the record.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv {

struct CameraHooks {
  // ZORCAM::usbtype of the camera: 1 vendor kit, 2 WinUSB. Chooses how release closes the
  // record's device.
  uint8_t (*usbType)(const ZORBASE& camera) = nullptr;
  // Sets the camera's flagquit, so that its exposure and DDR threads end.
  void (*raiseFlagQuit)(ZORBASE& camera) = nullptr;
  // Deletes the camera through its virtual destructor.
  void (*destroy)(ZORBASE* camera) = nullptr;

  // Ends what the open camera of a record is doing before the record is released: cancel
  // with readout (streamMode 1) or stop live (streamMode 2), then CloseZORVEX, through the
  // internal paths that do not refuse a record marked removed.
  void (*stopAndClose)(uint32_t index) = nullptr;
  // VirutalCamInit (handle): 0 on success. Without it the webcam cannot be switched on.
  int32_t (*initVirtualCam)(uint64_t handle) = nullptr;
  // VirualCamRelease (handle): 0 on success.
  int32_t (*releaseVirtualCam)(uint64_t handle) = nullptr;
};

// The installed entries. Install before any camera exists; entries left null are skipped.
CameraHooks camera_hooks();
void install_camera_hooks(const CameraHooks& hooks);
// Installs the entries that reach a ZORBASE (usbType, raiseFlagQuit, destroy) and the webcam
// release, once; entries another part installed stay. The factory does this before it makes
// the first camera.
void link_camera_hooks();

}  // namespace zv
