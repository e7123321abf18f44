// The teardown of a record. The order is stated here once: release and removal differ only in
// their pauses and the removal's event (TeardownSteps).
#include "sdk/teardown.h"

#include <cstring>
#include <utility>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/poll_wait.h"
#include "platform/usb/winusb.h"
#include "sdk/device_table.h"
#include "sdk/open_close.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr uint32_t kTeardownWaitMs = 5000;
constexpr uint32_t kTeardownPollMs = 2;

// CyDev::abandoned
constexpr uint8_t kNothingLeft = 0;
constexpr uint8_t kLeft = 1;
constexpr uint8_t kFreeing = 2;

void ReleaseVirtualCam(CyDev& d, uint64_t handle) {
  if (d.vcamOn == 0) return;
  if (VirualCamRelease(handle) == 0) {
    d.vcamOn = 0;
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release success!");
  } else {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|VirualCam release failed!");
  }
}

// The vendor-kit device object goes only when no thread can use it any more; WinUSB handles are
// checked on every use, so they are closed at once and a late transfer fails safely.
void CloseDevice(uint8_t usbType, uint64_t handle, HANDLE winusbFile, bool idle) {
  if (handle == 0) return;
  switch (usbType) {
    case ZORVEX_USBTYPE_CYUSB:
      if (!idle) return;
      if (CCyUSBDevice* device = CyDeviceOfHandle(handle)) {
        device->Close();
        delete device;
      }
      break;
    case ZORVEX_USBTYPE_WINUSB:
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|ZORVEX_USBTYPE_WINUSB");
      WinUsb_Free(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle));
      CloseHandle(winusbFile);  // CloseWINUSBDevice
      break;
    default:
      break;
  }
}

// The record's camera, its device handle and transport, kept with the record out of use.
void LeaveCamera(uint32_t index, uint64_t handle, uint8_t usbType) {
  CyDev& d = cydev[index];
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|ZORVEX|ReleaseZORVEXResource|record %u still busy, its camera and buffers are kept until it "
                    "is left",
                    index);
  std::lock_guard lock(DeviceTableLock());
  d.leftover.camera = std::move(d.camera);
  d.leftover.handle = usbType == ZORVEX_USBTYPE_CYUSB ? handle : 0;
  d.leftover.usbType = usbType;
  d.abandoned = kLeft;
}

}  // namespace

bool TearDownRecord(uint32_t index, const TeardownSteps& steps) {
  CyDev& d = cydev[index];
  if (d.abandoned.load() != kNothingLeft) {
    ReapLeftover(index);
    return false;
  }
  // From here the exports, the frame reads and the workers refuse the camera, and those inside
  // stop at their next check.
  MarkGone(index);
  d.asyncRequest = 0;
  // A frame read waiting inside the camera ends too: its frame will not come.
  if (ZORBASE* camera = RecordCamera(index)) camera->abandon_frames();
  if (steps.settleMs != 0) Sleep(steps.settleMs);
  // A frame read in progress ends before its camera is stopped and closed under it.
  PollUntil([&] { return !FrameReadRunning(d); }, kTeardownWaitMs, kTeardownPollMs);
  if (steps.readsEnded != nullptr) steps.readsEnded(index);
  StopAndCloseRecord(index);
  if (steps.afterCloseMs != 0) Sleep(steps.afterCloseMs);
  StopCameraThreads(index);
  const uint8_t usbType = d.camera != nullptr ? d.camera->usbtype : d.usbType;
  const HANDLE winusbFile = d.winusbFile;
  ReleaseVirtualCam(d, d.handle);  // found by its handle, so before the handle goes
  const uint64_t handle = DetachHandle(index);
  const bool idle = PollUntil([&] { return !RecordBusy(d); }, kTeardownWaitMs, kTeardownPollMs);
  if (!idle) LeaveCamera(index, handle, usbType);
  CloseDevice(usbType, handle, winusbFile, idle);
  d.port.release(idle);
  if (idle) {
    delete[] d.rawBuffer;
    d.rawBuffer = nullptr;
  }
  ResetCyDev(index);  // deletes the camera unless it was left
  return idle;
}

void ReapLeftover(uint32_t index) {
  if (index >= kDeviceRecords) return;
  CyDev& d = cydev[index];
  if (d.abandoned.load() != kLeft) return;
  CyDev::Leftover left;
  {
    // Under the table lock: an opening by id looks for cameras under it, and an export holds a
    // record under it, so neither can take the record between the test and the taking.
    std::lock_guard lock(DeviceTableLock());
    if (d.abandoned.load() != kLeft || RecordBusy(d)) return;
    d.abandoned = kFreeing;
    left = std::move(d.leftover);
    d.leftover = CyDev::Leftover{};
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResource|record %u is left by its last user, freed", index);
  CloseDevice(left.usbType, left.handle, nullptr, true);
  d.port.release(true);
  left.camera.reset();
  d.abandoned = kNothingLeft;
}

void ReapLeftovers() {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ReapLeftover(i);
}

uint32_t LeftoverRecords() {
  uint32_t n = 0;
  for (const CyDev& d : cydev) n += d.abandoned.load() != kNothingLeft ? 1 : 0;
  return n;
}

}  // namespace zv
