// The hot-plug thread, its two checks and the removal of a vanished camera. Only this thread
// changes the table while automatic detection runs, so the checks read the records' plain fields
// without lock; what exports read (handle, id, camera) is written under the table lock, and what
// other threads poll (status, state, isopen, the request) is atomic.
#include "sdk/hotplug.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "platform/usb/winusb.h"
#include "sdk/callback_workers.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/discovery_hooks.h"
#include "sdk/eeprom_read.h"
#include "sdk/library_lifecycle.h"
#include "sdk/open_close.h"
#include "sdk/teardown.h"
#include "zorvex.h"

const char* const winusbCameraNames[kWinUsbCameraNames] = {
    "VIEWASPENE", "DAMSONT", "DAMSONV", "DAMSONS", "HAZELL", "HAZELP", "HOLLYS", "HOLLYT",
    "HAZEL",      "JUNIPER", "KAPOK",   "LARCH",   "OSIER",  "PEAR",   "PECAN",  "VIEWBALSAP"};

namespace zv {
namespace {

constexpr DWORD kCheckPeriodMs = 1000;
constexpr uint32_t kCyUsbRemovalPauseMs = 30;
constexpr uint32_t kWinUsbRemovalPauseMs = 3;
// The removal's pause once the record is marked removed.
constexpr uint32_t kRemovalSettleMs = 20;

std::atomic<uint64_t> g_rounds{0};

// ---- the camera's serial, which tells two cameras of one model apart ----

constexpr uint16_t kSerialAddress = 0x10;
using Serial = std::array<uint8_t, 16>;

std::optional<Serial> DeviceSerial(CCyUSBDevice& device) {
  Serial serial{};
  if (!ReadCameraEeprom(device, kSerialAddress, kSerialAddress, serial.data(), static_cast<uint16_t>(serial.size())))
    return std::nullopt;
  return serial;
}

// The record's serial, read once through the record's camera (its transfers hold the camera's
// lock) and kept in the record while it holds the same handle.
std::optional<Serial> RecordSerial(uint32_t index) {
  CyDev& d = cydev[index];
  Serial serial{};
  if (d.handle != 0 && d.knownSerialHandle == d.handle) {
    std::memcpy(serial.data(), d.knownSerial, serial.size());
    return serial;
  }
  if (d.camera->vendRXD_Ex(d.handle, zv::kRequestEepromRead, kSerialAddress, kSerialAddress, serial.data(),
                           static_cast<uint16_t>(serial.size())) != 0)
    return std::nullopt;
  std::memcpy(d.knownSerial, serial.data(), serial.size());
  d.knownSerialHandle = d.handle;
  return serial;
}

// ---- matching devices with records ----

void ClearPresentMarks() {
  for (CyDev& d : cydev) d.present = 0;
}

bool HoldsCyUsbCamera(const CyDev& d, const CCyUSBDevice& device) {
  return d.camera != nullptr && d.usbType == ZORVEX_USBTYPE_CYUSB && d.vid == device.VendorID &&
         d.pid == device.ProductID;
}

// The record of a known camera not yet seen in this pass: by vendor and product id; when two
// records hold cameras of those ids, by the serial too, so that the record of the camera that
// is gone is the one left unmarked. A record whose serial cannot be read is taken when no serial
// matches.
int32_t KnownCyUsbRecord(CCyUSBDevice& device) {
  int32_t first = -1;
  uint32_t sameModel = 0;
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    if (!HoldsCyUsbCamera(cydev[i], device)) continue;
    ++sameModel;
    if (first < 0 && cydev[i].present != 1) first = static_cast<int32_t>(i);
  }
  if (first < 0 || sameModel < 2) return first;
  const std::optional<Serial> serial = DeviceSerial(device);
  if (!serial) return first;
  int32_t unread = -1;
  for (uint32_t i = static_cast<uint32_t>(first); i < kDeviceRecords; ++i) {
    if (!HoldsCyUsbCamera(cydev[i], device) || cydev[i].present == 1) continue;
    const std::optional<Serial> known = RecordSerial(i);
    if (known && *known == *serial) return static_cast<int32_t>(i);
    if (!known && unread < 0) unread = static_cast<int32_t>(i);
  }
  return unread;
}

int32_t KnownWinUsbRecord(const char* code) {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    const CyDev& d = cydev[i];
    if (d.usbType == ZORVEX_USBTYPE_WINUSB && d.present != 1 &&
        std::strncmp(d.winusbCode, code, sizeof d.winusbCode) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The presence test of a WinUSB camera: its interface still answers a pipe-policy query.
bool WinUsbCameraAnswers(const CyDev& d) {
  if (d.camera == nullptr) return false;
  UCHAR value = 0;
  ULONG length = sizeof value;
  return WinUsb_GetPipePolicy(reinterpret_cast<WINUSB_INTERFACE_HANDLE>(d.handle.load()), d.camera->bulkinep,
                              AUTO_CLEAR_STALL, &length, &value) != FALSE;
}

// ---- adding ----

int32_t FreeRecordFor(const char* check, const char* what) {
  const int32_t r = FirstFreeRecord();
  if (r < 0)
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|%s|all %u records taken, %s skipped", check, kDeviceRecords, what);
  return r;
}

void Announce(uint32_t r) {
  CyDev& d = cydev[r];
  d.present = 1;
  d.status = ZORVEX_CAMERA_ADDED;
  numdev.fetch_add(1);
  SendCallbackEvent(0, ZORVEX_CAMERA_ADDED, EventAddress(d.camid), 1);
}

// The camera of `device` made in the free record `r`, out of the exports' sight until it stands
// there whole; true when it is a new camera.
bool FillCyUsbRecord(std::unique_ptr<CCyUSBDevice> device, uint32_t r, decltype(DiscoveryHooks::probeCyUsb) probe) {
  const FillingRecord filling(r);
  char id[sizeof cydev[0].camid] = {};
  if (!probe(device.get(), r, id)) {
    ResetCyDev(r);
    return false;  // the device object is closed and deleted here
  }
  device.release();  // the record's handle now
  id[sizeof id - 1] = 0;
  cydev[r].present = 1;
  if (RecordHoldingId(id, r) >= 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CheckCYUSB|%s found in another record", id);
    ReleaseUncountedRecord(r);
    return false;
  }
  SetCamId(r, id);
  return true;
}

void AddCyUsbCamera(std::unique_ptr<CCyUSBDevice> device, int index) {
  const auto probe = discovery_hooks().probeCyUsb;
  if (probe == nullptr) return;  // no discovery: the device is seen, no camera is made
  char what[32];
  std::snprintf(what, sizeof what, "device %d", index);
  const int32_t r = FreeRecordFor("CheckCYUSB", what);
  if (r < 0 || !FillCyUsbRecord(std::move(device), static_cast<uint32_t>(r), probe)) return;
  Announce(static_cast<uint32_t>(r));
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CheckCYUSB|new camera %s", cydev[r].camid);
}

// The camera of product `code` made in the free record `r` on `file`, out of the exports' sight
// until it stands there whole; true when it does.
bool FillWinUsbRecord(const char* code, uint32_t r, HANDLE file, const DiscoveryHooks& hooks) {
  const FillingRecord filling(r);
  if (!hooks.makeWinUsbCamera(code, r)) {
    CloseHandle(file);  // examined again by the next pass
    ResetCyDev(r);
    return false;
  }
  return AttachWinUsbCamera(code, r, file);
}

void AddWinUsbCamera(const char* code) {
  const DiscoveryHooks hooks = discovery_hooks();
  if (hooks.openWinUsb == nullptr || hooks.makeWinUsbCamera == nullptr) return;
  HANDLE file = nullptr;
  if (!hooks.openWinUsb(code, &file)) return;
  const int32_t r = FreeRecordFor("CheckWINUSB", code);
  if (r < 0) {
    CloseHandle(file);
    return;
  }
  if (!FillWinUsbRecord(code, static_cast<uint32_t>(r), file, hooks)) return;
  Announce(static_cast<uint32_t>(r));
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CheckWINUSB|numdev=%d", static_cast<int>(numdev.load()));
}

void SetStallPolicy(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe) {
  UCHAR on = 1;
  if (!WinUsb_SetPipePolicy(handle, pipe, AUTO_CLEAR_STALL, sizeof on, &on))
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|WinUsb_SetPipePolicy|pipe 0x%02x error=%d", pipe,
                      static_cast<int>(GetLastError()));
}

// ---- removing ----

void RemoveVanished(uint8_t usbType, uint32_t pauseMs) {
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].usbType == usbType && cydev[i].present == 0) RemoveRecord(i, pauseMs);
}

}  // namespace

// A record a teardown left is taken again only once its last user has gone and it was freed.
int32_t FirstFreeRecord() {
  ReapLeftovers();
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle == 0 && cydev[i].camera == nullptr && cydev[i].abandoned.load() == 0)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t RecordHoldingId(const char* id, uint32_t except) {
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (i != except && cydev[i].camid[0] != 0 && std::strncmp(cydev[i].camid, id, sizeof cydev[i].camid) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

bool AttachWinUsbCamera(const char* code, uint32_t record, HANDLE file) {
  CyDev& d = cydev[record];
  d.camera->usbtype = ZORVEX_USBTYPE_WINUSB;
  d.port.set_usb_driver(ZORVEX_USBTYPE_WINUSB);
  d.usbType = ZORVEX_USBTYPE_WINUSB;
  d.winusbFile = file;
  std::snprintf(d.winusbCode, sizeof d.winusbCode, "%s", code);
  WINUSB_INTERFACE_HANDLE handle = nullptr;
  if (!WinUsb_Initialize(file, &handle)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|AttachWinUsbCamera|WinUSB:WinUsb_Initialize error=%d",
                      static_cast<int>(GetLastError()));
    CloseHandle(file);
    ResetCyDev(record);  // deletes the camera
    return false;
  }
  {
    std::lock_guard lock(DeviceTableLock());
    d.handle = reinterpret_cast<uint64_t>(handle);
  }
  SetStallPolicy(handle, 0x01);
  SetStallPolicy(handle, d.camera->bulkinep);
  SetStallPolicy(handle, 0x02);
  return true;
}

void RemoveRecord(uint32_t index, uint32_t pauseMs) {
  TeardownSteps steps;
  steps.settleMs = kRemovalSettleMs;
  steps.afterCloseMs = pauseMs;
  steps.readsEnded = [](uint32_t i) {
    SendCallbackEvent(cydev[i].handle, ZORVEX_CAMERA_REMOVED, EventAddress(cydev[i].camid), 0);
  };
  ReleaseRecord(index, steps);
}

uint64_t HotPlugRounds() { return g_rounds; }

}  // namespace zv

void CheckCYUSB() {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CheckCYUSB|numdev=%d", static_cast<int>(numdev.load()));
  zv::ClearPresentMarks();
  int count = 0;
  {
    CCyUSBDevice counter(nullptr, CYUSBDRV_GUID);
    count = counter.DeviceCount();
  }
  for (int i = 0; i < count; ++i) {
    auto device = std::make_unique<CCyUSBDevice>(nullptr, CYUSBDRV_GUID);
    if (!device->Open(static_cast<UCHAR>(i))) {
      // Nothing is removed on a pass that did not see every device.
      OutputDebugPrintf(zv::kLogLevel,
                        "ZORVEX|ZORVEX|CheckCYUSB|found Camera->Open return false,camera may be busy. Terminal this "
                        "checkCYUSB()");
      return;
    }
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CheckCYUSB|device %d vid 0x%04x pid 0x%04x", i, device->VendorID,
                      device->ProductID);
    const int32_t known = zv::KnownCyUsbRecord(*device);
    if (known >= 0) {
      cydev[known].present = 1;
      continue;
    }
    zv::AddCyUsbCamera(std::move(device), i);
  }
  zv::RemoveVanished(ZORVEX_USBTYPE_CYUSB, zv::kCyUsbRemovalPauseMs);
}

void CheckWINUSB() {
  zv::ClearPresentMarks();
  for (const char* code : winusbCameraNames) {
    const int32_t known = zv::KnownWinUsbRecord(code);
    if (known >= 0) {
      if (zv::WinUsbCameraAnswers(cydev[known])) cydev[known].present = 1;
      continue;
    }
    zv::AddWinUsbCamera(code);
  }
  zv::RemoveVanished(ZORVEX_USBTYPE_WINUSB, zv::kWinUsbRemovalPauseMs);
}

void* CamManagerThread(void*) {
  pthread_detach(pthread_self());
  while (quitFlag.load() == 0) {
    zv::ReapLeftovers();  // what a removal had to leave, once its last thread is gone
    CheckCYUSB();
    Sleep(zv::kCheckPeriodMs);
    CheckWINUSB();
    zv::g_rounds.fetch_add(1);
    Sleep(zv::kCheckPeriodMs);
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|CamManagerThread|numdev=%d", static_cast<int>(numdev.load()));
  }
  return nullptr;
}
