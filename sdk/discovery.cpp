// The scan: vendor-kit devices first, then the WinUSB product classes, each camera into the
// next free record. The vendor-kit probe lives here too, shared with the hot-plug check.
#include "sdk/callbacks.h"
#include "platform/log_level.h"
#include "sdk/discovery.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "camera/zorbase.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/eeprom_read.h"
#include "sdk/series_match.h"
#include "zorvex.h"

char scanIdList[8][kScanIdBytes] = {};

namespace {

constexpr uint16_t kSerialAddress = 0x10;
constexpr size_t kSerialBytes = 16;
// Longest id prefix kept before the serial.
constexpr size_t kPrefixChars = 16;

bool RecordFree(const CyDev& d) { return d.handle == 0 && d.camera == nullptr; }

// A record holds the camera on this device already: a scan leaves it alone, open or not (no
// second probe, no firmware warning, no request to a camera outside its I/O lock).
bool DeviceHeld(const CCyUSBDevice& device) {
  const auto backend = device.backend();
  if (!backend) return false;
  for (const CyDev& d : cydev) {
    if (d.camera == nullptr || d.usbType != ZORVEX_USBTYPE_CYUSB || d.handle == 0) continue;
    if (CyDeviceOfHandle(d.handle)->backend() == backend) return true;
  }
  return false;
}

bool CodeHeld(const char* code) {
  for (const CyDev& d : cydev)
    if (d.camera != nullptr && d.usbType == ZORVEX_USBTYPE_WINUSB &&
        std::strncmp(d.winusbCode, code, sizeof d.winusbCode) == 0)
      return true;
  return false;
}

// The vendor-kit device i into record r; true when a new camera was added.
bool ScanCyUsbDevice(UCHAR i, uint32_t r) {
  auto device = std::make_unique<CCyUSBDevice>(nullptr, CYUSBDRV_GUID);
  if (!device->Open(i)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ScanZORVEXInside|device %d cannot be opened", i);
    return false;
  }
  if (DeviceHeld(*device)) return false;
  const zv::FillingRecord filling(r);
  char id[kCamIdBytes] = {};
  if (!zv::ProbeCyUsbCamera(device.get(), r, id)) {
    device->Close();
    return false;
  }
  device.release();  // the record's handle now
  if (zv::RecordHoldingId(id, r) >= 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ScanZORVEXInside|%s found already", id);
    ReleaseUncountedRecord(r);
    return false;
  }
  zv::SetCamId(r, id);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ScanZORVEXInside|camid %s", cydev[r].camid);
  return true;
}

bool ScanWinUsbCode(const char* code, uint32_t r) {
  if (CodeHeld(code)) return false;
  HANDLE file = nullptr;
  if (!zv::OpenWinUsbCamera(code, &file)) return false;
  const zv::FillingRecord filling(r);
  if (!zv::MakeWinUsbCamera(code, r)) {
    CloseWINUSBDevice(file);  // not left open for ever
    return false;
  }
  return zv::AttachWinUsbCamera(code, r, file);
}

// The next free record, or -1 with a log line naming what is skipped.
int32_t RecordForScan(const char* what) {
  const int32_t r = zv::FirstFreeRecord();
  if (r < 0) OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ScanZORVEXInside|all %u records taken, %s skipped", kDeviceRecords, what);
  return r;
}

uint32_t CamerasInTable() {
  uint32_t n = 0;
  for (const CyDev& d : cydev) n += RecordFree(d) ? 0 : 1;
  return n;
}

void FillScanIdList() {
  std::memset(scanIdList, 0, sizeof scanIdList);
  uint32_t n = 0;
  for (const CyDev& d : cydev)
    if (!RecordFree(d)) std::memcpy(scanIdList[n++], d.camid, kScanIdBytes);
}

}  // namespace

void RenderSerial(const uint8_t serial[16], char* out) {
  static const char kHex[] = "0123456789abcdef";
  size_t n = 0;
  // Bytes 0-14 give the first digit of their hexadecimal form, byte 15 its whole form.
  for (size_t i = 0; i + 1 < kSerialBytes; ++i) out[n++] = kHex[serial[i] >= 0x10 ? serial[i] >> 4 : serial[i]];
  const uint8_t last = serial[kSerialBytes - 1];
  if (last >= 0x10) out[n++] = kHex[last >> 4];
  out[n++] = kHex[last & 0x0F];
  out[n] = 0;
}

int32_t DeviceIsCYUSBZORVEX(uint32_t index, uint32_t vid, uint32_t pid) {
  if (index >= kDeviceRecords) return 0;
  cydev[index].vid = static_cast<uint16_t>(vid);
  cydev[index].pid = static_cast<uint16_t>(pid);
  // Unused slots hold zero; they name no camera.
  for (uint32_t slot = 0; slot < kCameraIdSlots && cameravid[slot] != 0; ++slot) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DeviceIsCYUSBZORVEX|%04x:%04x against %04x:%04x", vid, pid, cameravid[slot],
                      camerapid[slot]);
    if (cameravid[slot] == vid && camerapid[slot] == pid) {
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DeviceIsCYUSBZORVEX|slot %u matches", slot);
      return 1;
    }
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DeviceIsCYUSBZORVEX|%04x:%04x is no camera", vid, pid);
  return 0;
}

int32_t GetIdFromUSBCam(CCyUSBDevice* device, char* camid) {
  if (device == nullptr || camid == nullptr || !device->IsOpen()) return 0;
  const int32_t index = ZORVEX_handle2index(HandleOfCyDevice(device));
  if (index < 0 || cydev[index].camera == nullptr) return 0;
  if (cydev[index].camera->usbtype != ZORVEX_USBTYPE_CYUSB) return -1;
  uint8_t serial[kSerialBytes] = {};
  if (!ReadCameraEeprom(*device, kSerialAddress, kSerialAddress, serial, kSerialBytes)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|GetIdFromUSBCam|serial read failed");
    return 0;
  }
  char rendered[kSerialBytes + 2];
  RenderSerial(serial, rendered);
  camid[kPrefixChars] = 0;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|GetIdFromUSBCam|prefix %s serial %s", camid, rendered);
  std::strncat(camid, rendered, kCamIdBytes - 1 - std::strlen(camid));
  return 16;
}

namespace zv {
namespace {

// The probe's second half, once the camera type is known.
bool MakeCyUsbCamera(CCyUSBDevice* device, uint32_t record, char* id, int32_t camType) {
  CyDev& d = cydev[record];
  d.vid = device->VendorID;
  d.pid = device->ProductID;
  {
    std::lock_guard lock(DeviceTableLock());
    d.handle = HandleOfCyDevice(device);
  }
  if (InitZORVEXClass(camType, record) != 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ProbeCyUsbCamera|InitZORVEXClass ERROR");
    ResetCyDev(record);
    return false;
  }
  std::memset(id, 0, kCamIdBytes);
  std::memcpy(id, d.camid, kCamIdBytes - 1);
  d.camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  d.port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
  d.usbType = ZORVEX_USBTYPE_CYUSB;
  d.camera->is_superspeed = device->bSuperSpeed ? 1 : 0;
  const CamTypeInfo* type = FindCamType(camType);
  if (type != nullptr && type->idForm == CamIdForm::PrefixAndSerial) GetIdFromUSBCam(device, id);
  return true;
}

}  // namespace

bool ProbeCyUsbCamera(CCyUSBDevice* device, uint32_t record, char* id) {
  if (device == nullptr || id == nullptr || record >= kDeviceRecords) return false;
  // A test double's product names its test type (there are none outside the tests).
  if (const int32_t testType = TestCamTypeOfProduct(device->ProductID); testType != -1)
    return MakeCyUsbCamera(device, record, id, testType);
  if (DeviceIsCYUSBZORVEX(record, device->VendorID, device->ProductID) == 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ProbeCyUsbCamera|DeviceIsCYUSBZORVEX ERROR");
    ResetCyDev(record);
    return false;
  }
  const int32_t camType = ZORVEXSeriesMatch(record, device);
  if (camType == -1) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ProbeCyUsbCamera|ZORVEXSeriesMatch ERROR");
    ResetCyDev(record);
    return false;
  }
  return MakeCyUsbCamera(device, record, id, camType);
}

}  // namespace zv

uint32_t zv::DiscoverCameras() {
  numdev = 0;
  UCHAR n = 0;
  {
    CCyUSBDevice counter(nullptr, CYUSBDRV_GUID);
    n = counter.DeviceCount();
  }
  for (UCHAR i = 0; i < n; ++i) {
    char what[16];
    std::snprintf(what, sizeof what, "device %d", i);
    const int32_t r = RecordForScan(what);
    if (r < 0) break;
    ScanCyUsbDevice(i, static_cast<uint32_t>(r));
  }
  for (const char* code : winusbCameraNames) {
    const int32_t r = RecordForScan(code);
    if (r < 0) break;
    ScanWinUsbCode(code, static_cast<uint32_t>(r));
  }
  numdev = CamerasInTable();
  if (numdev > 0) {
    FillScanIdList();
    SendCallbackEvent(0, ZORVEX_EVENT_SCAN, EventAddress(scanIdList), numdev);
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ScanZORVEXInside|numdev %u", numdev.load());
  return numdev;
}
