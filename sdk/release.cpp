// Release of device records: close the device, free what the record owns, forget it.
// Nothing is freed while a thread of the record may still use it: the record is marked removed,
// an open camera is stopped and closed, its handle is cleared so that no export finds it any
// more, and the exports, frame reads, workers, reader and exposure threads still in it are
// waited for (bounded). What a thread still holds after the bound is left allocated and logged.
#include <algorithm>
#include <cstring>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/poll_wait.h"
#include "platform/usb/winusb.h"
#include "sdk/device_table.h"
#include "sdk/open_close.h"
#include "sdk/stream_wrappers.h"
#include "zorvex.h"

namespace {

constexpr uint32_t kReleaseWaitMs = 5000;
constexpr uint32_t kReleasePollMs = 2;

// Sequentially consistent, like the frame reads that raise their flag before they look at
// isopen: a read either sees the record closed or is seen busy here.
bool Busy(const CyDev& d) {
  return d.port.thread_running() || d.exposureThreadRunning != 0 || zv::FrameReadRunning(d) ||
         d.workerVisitors != 0 || d.users != 0;
}

void ReleaseVirtualCam(CyDev& d, uint64_t handle) {
  if (d.vcamOn == 0) return;
  if (VirualCamRelease(handle) == 0) {
    d.vcamOn = 0;
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release success!");
  } else {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release failed!");
  }
}

// Ends the record's activity and takes its handle from the lookup; true when nothing of the
// record runs any more. `handle` receives the handle it held.
bool Quiesce(uint32_t index, uint64_t* handle) {
  CyDev& d = cydev[index];
  // From here the exports, the frame reads and the workers refuse the camera.
  zv::MarkGone(index);
  d.asyncRequest = 0;
  // A frame read in progress ends before its camera is stopped and closed under it.
  zv::PollUntil([&] { return !zv::FrameReadRunning(d); }, kReleaseWaitMs, kReleasePollMs);
  if (d.isopen.load(std::memory_order_acquire) != 0) zv::StopAndCloseRecord(index);
  zv::StopCameraThreads(index);
  ReleaseVirtualCam(d, d.handle);  // found by its handle, so before the handle goes
  *handle = zv::DetachHandle(index);
  if (zv::PollUntil([&] { return !Busy(d); }, kReleaseWaitMs, kReleasePollMs)) return true;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResource|record %u still busy, its camera and buffers are left",
                    index);
  return false;
}

void CloseDevice(CyDev& d, uint64_t handle, bool idle) {
  if (handle == 0 || d.camera == nullptr) return;
  switch (d.camera->usbtype) {
    case ZORVEX_USBTYPE_CYUSB:
      if (!idle) return;
      if (CCyUSBDevice* device = CyDeviceOfHandle(handle)) {
        device->Close();
        delete device;
      }
      break;
    case ZORVEX_USBTYPE_WINUSB:
      // Interface and file handles are checked on every use, so a late transfer fails safely.
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|ZORVEX_USBTYPE_WINUSB");
      WinUsb_Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle));
      CloseHandle(d.winusbFile);  // CloseWINUSBDevice
      break;
    default:
      break;
  }
}

// Steps shared by both releases: quiesce, close, free, clear. A camera still in use is left
// allocated, never deleted under its user.
void FreeRecord(uint32_t index) {
  CyDev& d = cydev[index];
  uint64_t handle = 0;
  const bool idle = Quiesce(index, &handle);
  CloseDevice(d, handle, idle);
  d.port.release(idle);
  if (idle) {
    delete[] d.rawBuffer;
    d.rawBuffer = nullptr;
  } else {
    std::lock_guard lock(DeviceTableLock());
    (void)d.camera.release();
  }
}

void LogCameraUsbType(uint32_t index) {
  if (const ZORBASE* camera = zv::RecordCamera(index))
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResource|usbtype %u", camera->usbtype);
}

}  // namespace

int32_t ReleaseZORVEXResourceOne(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kDeviceRecords)) return 0;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|index %d", index);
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
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceInside|numdev %u", numdev.load());
  LogCameraUsbType(0);
  const uint32_t count = std::min<uint32_t>(numdev.load(), kDeviceRecords);
  if (count == 0) return 0;
  if (count > 1) {
    for (uint32_t i = 0; i < count; ++i) {
      if (cydev[i].isopen.load() != 0) {
        OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceInside|isopen:%d", static_cast<int>(i));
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
