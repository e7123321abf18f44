// Release of device records: close the device, free what the record owns, forget it.
// Nothing is freed while a thread of the record may still use it: an open camera is stopped
// and closed first, and the reader, exposure and frame-read activity is waited for (bounded).
// What a thread still holds after the bound is left allocated and logged.
#include <algorithm>
#include <cstring>

#include "platform/usb/winusb.h"
#include "sdk/camera_hooks.h"
#include "sdk/device_table.h"
#include "platform/poll_wait.h"
#include "sdk/stream_wrappers.h"
#include "zorvex.h"

namespace {

constexpr uint32_t kReleaseWaitMs = 5000;
constexpr uint32_t kReleasePollMs = 2;

uint8_t CameraUsbType(const CyDev& d, const zv::CameraHooks& hooks) {
  if (d.camera == nullptr || hooks.usbType == nullptr) return 0;
  return hooks.usbType(*d.camera);
}

// Sequentially consistent, like the frame reads that mark their state before they look at
// isopen: a read either sees the record closed or is seen busy here.
bool Busy(const CyDev& d) {
  const uint32_t state = d.state;
  return d.port.thread_running() || d.exposureThreadRunning != 0 || state == kStateSingleRead ||
         state == kStateLiveRead;
}

// Ends the record's activity; true when nothing of the record runs any more.
bool Quiesce(uint32_t index, const zv::CameraHooks& hooks) {
  CyDev& d = cydev[index];
  if (d.isopen.load(std::memory_order_acquire) != 0 && hooks.stopAndClose != nullptr) hooks.stopAndClose(index);
  StopReader(index);
  if (d.camera != nullptr && hooks.raiseFlagQuit != nullptr) hooks.raiseFlagQuit(*d.camera);
  // A DDR read of an exposure thread may sit in a bulk wait: wake it.
  if (d.exposureThreadRunning.load(std::memory_order_acquire) != 0) d.port.reset_pipe();
  if (zv::PollUntil([&] { return !Busy(d); }, kReleaseWaitMs, kReleasePollMs)) return true;
  OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResource|record %u still busy, its camera and buffers are left",
                    index);
  return false;
}

void CloseDevice(uint32_t index, const zv::CameraHooks& hooks, bool idle) {
  CyDev& d = cydev[index];
  if (d.handle == 0) return;
  switch (CameraUsbType(d, hooks)) {
    case ZORVEX_USBTYPE_CYUSB:
      if (!idle) return;
      if (CCyUSBDevice* device = CyDeviceOfHandle(d.handle)) {
        device->Close();
        delete device;
      }
      break;
    case ZORVEX_USBTYPE_WINUSB:
      // Interface and file handles are checked on every use, so a late transfer fails safely.
      OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|ZORVEX_USBTYPE_WINUSB");
      WinUsb_Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(d.handle));
      CloseHandle(d.winusbFile);  // CloseWINUSBDevice
      break;
    default:
      break;
  }
}

void ReleaseVirtualCam(CyDev& d, const zv::CameraHooks& hooks) {
  if (d.vcamOn == 0 || hooks.releaseVirtualCam == nullptr) return;
  if (hooks.releaseVirtualCam(d.handle) == 0) {
    d.vcamOn = 0;
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release success!");
  } else {
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release failed!");
  }
}

// Steps shared by both releases: close, free, clear.
void FreeRecord(uint32_t index) {
  CyDev& d = cydev[index];
  const zv::CameraHooks hooks = zv::camera_hooks();
  const bool idle = Quiesce(index, hooks);
  CloseDevice(index, hooks, idle);
  ReleaseVirtualCam(d, hooks);
  d.port.release(idle);
  if (idle) {
    delete[] d.rawBuffer;
    d.rawBuffer = nullptr;
    if (d.camera != nullptr && hooks.destroy != nullptr) hooks.destroy(d.camera);
    d.camera = nullptr;
  }
  d.asyncRequest = 0;
  d.singleStartMs = 0;
  d.singleNowMs = 0;
  d.handle = 0;
  std::memset(d.controlAvailable, 0, sizeof d.controlAvailable);
  for (ParamRange& range : d.controlRange) range = ParamRange{};
}

void LogCameraUsbType(uint32_t index) {
  const zv::CameraHooks hooks = zv::camera_hooks();
  if (cydev[index].camera != nullptr)
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResource|usbtype %u", CameraUsbType(cydev[index], hooks));
}

}  // namespace

int32_t ReleaseZORVEXResourceOne(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kDeviceRecords)) return 0;
  OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|index %d", index);
  const auto i = static_cast<uint32_t>(index);
  LogCameraUsbType(i);
  FreeRecord(i);
  ResetCyDev(i);
  // A record that was never counted (a duplicate of a known camera) leaves numdev alone at 0.
  uint32_t count = numdev.load();
  while (count > 0 && !numdev.compare_exchange_weak(count, count - 1)) {
  }
  return 0;
}

int32_t ReleaseZORVEXResourceInside() {
  OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceInside|numdev %u", numdev.load());
  LogCameraUsbType(0);
  const uint32_t count = std::min<uint32_t>(numdev.load(), kDeviceRecords);
  if (count == 0) return 0;
  if (count > 1) {
    for (uint32_t i = 0; i < count; ++i) {
      if (cydev[i].isopen.load() != 0) {
        OutputDebugPrintf(4, "ZORVEX|ZORVEX|ReleaseZORVEXResourceInside|isopen:%d", static_cast<int>(i));
        return 0;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    FreeRecord(i);
    ResetCyDev(i);
  }
  numdev = 0;
  return 0;
}

void ReleaseUncountedRecord(uint32_t index) {
  const uint32_t counted = numdev;
  ReleaseZORVEXResourceOne(static_cast<int32_t>(index));
  numdev = counted;
}
