// The model factory: InitZORVEXClass with its firmware-date checks.
#include "sdk/camera_factory.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "camera/firmware_date.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "zorvex.h"

namespace zv {
namespace {

ZORBASE* Construct(CameraConstructor make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return nullptr;  // a member's allocation ran out of memory
  }
}

constexpr unsigned kMessageBoxOk = 0;

// The date of the record's camera, decoded from GetFWVersion's packed bytes; the year's nibble
// wraps at `wrap` (above it the nibble is taken as it stands).
int32_t CheckDriverVersion(uint32_t index, FirmwareDate required, uint8_t wrap) {
  CyDev& d = cydev[index];
  uint8_t date[10] = {};
  const int32_t ret = d.camera->GetFWVersion(d.handle, date);
  if (ret != 0) return ret;
  // The packed byte keeps only the year's low nibble, which misreads FX3 dates from 2026 on;
  // the camera keeps the whole year byte.
  const FirmwareDay have = decode_firmware_date(date, wrap, d.camera->isfx3 != 0 ? d.camera->fx3year : 0);
  const auto [year, month, day] = have;
  if (firmware_older(have, {required.year, required.month, required.day})) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Your currnet system driver verion is %d-%d-%d but the software need verison %d-%d-%d or "
                  "later,maybe you need get the latest system driver from the manufacturer's web site",
                  year, month, day, required.year, required.month, required.day);
    MessageBoxA(nullptr, text, "Warning", kMessageBoxOk);
  }
  return 0;
}

bool IsUsb3Type(int32_t camType) { return camType >= 4001 && camType <= 4070; }

}  // namespace

}  // namespace zv

int32_t CheckFX3DriverVersion(uint32_t index, uint8_t year, uint8_t month, uint8_t day) {
  if (index >= kDeviceRecords || cydev[index].camera == nullptr) return -1;
  return zv::CheckDriverVersion(index, {year, month, day}, 9);
}

int32_t CheckFX2DriverVersion(uint32_t index, uint8_t year, uint8_t month, uint8_t day) {
  if (index >= kDeviceRecords || cydev[index].camera == nullptr) return -1;
  return zv::CheckDriverVersion(index, {year, month, day}, 3);
}

int32_t InitZORVEXClass(int32_t camType, uint32_t index) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d index %u", camType, index);
  if (index >= kDeviceRecords) return -1;
  CyDev& d = cydev[index];
  // A camera in the record may be open and in use: it is never replaced.
  if (zv::RecordCamera(index) != nullptr) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXClass|record %u holds a camera", index);
    return -1;
  }
  zv::SetCamId(index, nullptr);
  const zv::CamTypeInfo* row = zv::FindCamType(camType);
  if (row == nullptr) {
    std::fprintf(stderr, "The camType %d is not correct\n", camType);
    return -1;
  }
  const zv::CameraConstructor make = zv::RegisteredCameraClass(row->className);
  if (make == nullptr) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d: class %s is not built", camType,
                      row->className);
    return -1;
  }
  std::unique_ptr<ZORBASE> camera(zv::Construct(make));
  if (camera == nullptr) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d: out of memory", camType);
    return -1;
  }
  // The camera keeps its record's port, identity and metering state for its lifetime.
  camera->attach({&d.port, d.vid, d.pid, &d.autoExposure});
  zv::SetRecordCamera(index, std::move(camera));
  zv::SetCamId(index, row->idPrefix);
  // GetFWVersion reads the date in the layout isfx3 names.
  if (zv::IsUsb3Type(camType)) d.camera->isfx3 = 1;
  const zv::FirmwareDate& need = row->required;
  if (row->check == zv::FirmwareCheck::Usb3) CheckFX3DriverVersion(index, need.year, need.month, need.day);
  if (row->check == zv::FirmwareCheck::Usb2) CheckFX2DriverVersion(index, need.year, need.month, need.day);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXClass|END");
  d.camera->camtype = static_cast<uint32_t>(camType);
  return 0;
}
