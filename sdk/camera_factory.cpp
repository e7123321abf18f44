// The model factory: the class registry and InitZORVEXClass with its firmware-date checks.
#include "sdk/camera_factory.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "zorvex.h"

namespace zv {
namespace {

// Families register from static initialisers, so the registry is made on first use.
struct Registry {
  std::mutex mutex;
  std::map<std::string, CameraConstructor> classes;
};
Registry& registry() {
  static Registry r;
  return r;
}

bool TableNamesClass(const char* className) {
  for (const CamTypeInfo& row : CamTypeTable())
    if (std::strcmp(row.className, className) == 0) return true;
  return false;
}

ZORBASE* Construct(CameraConstructor make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return nullptr;  // a member's allocation ran out of memory
  }
}

constexpr const char* kDriverPage = "https://zorvex.example/drivers";
constexpr unsigned kMessageBoxOk = 0;

// The date of the record's camera, decoded from GetFWVersion's packed bytes; the year's nibble
// wraps at `wrap` (above it the nibble is taken as it stands).
int32_t CheckDriverVersion(uint32_t index, FirmwareDate required, uint8_t wrap) {
  CyDev& d = cydev[index];
  uint8_t date[10] = {};
  const int32_t ret = d.camera->GetFWVersion(d.handle, date);
  if (ret != 0) return ret;
  const int nibble = date[0] >> 4;
  int year = nibble <= wrap ? nibble + 16 : nibble;
  // The packed byte keeps only the year's low nibble, which misreads FX3 dates from 2026 on;
  // the camera keeps the whole year byte.
  if (d.camera->isfx3 != 0 && d.camera->fx3year != 0) year = d.camera->fx3year;
  const int month = date[0] & 0x0F;
  const int day = date[1];
  const bool older = year != required.year    ? year < required.year
                     : month != required.month ? month < required.month
                                               : day < required.day;
  if (older) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Your currnet system driver verion is %d-%d-%d but the software need verison %d-%d-%d or "
                  "later,maybe you need get the latest system driver from %s",
                  year, month, day, required.year, required.month, required.day, kDriverPage);
    MessageBoxA(nullptr, text, "Warning", kMessageBoxOk);
  }
  return 0;
}

bool IsUsb3Type(int32_t camType) { return camType >= 4001 && camType <= 4070; }

}  // namespace

bool RegisterCameraClass(const char* className, CameraConstructor make) {
  if (className == nullptr || make == nullptr) return false;
  if (!TableNamesClass(className)) {
    OutputDebugPrintf(4, "ZORVEX|CameraFactory|RegisterCameraClass|%.64s is no class of the type table", className);
    return false;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.classes.emplace(className, make).second) {
    OutputDebugPrintf(4, "ZORVEX|CameraFactory|RegisterCameraClass|%s registered twice", className);
    return false;
  }
  return true;
}

void UnregisterCameraClass(const char* className) {
  if (className == nullptr) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.erase(className);
}

CameraConstructor RegisteredCameraClass(const char* className) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.classes.find(className);
  return it == r.classes.end() ? nullptr : it->second;
}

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
  OutputDebugPrintf(4, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d index %u", camType, index);
  if (index >= kDeviceRecords) return -1;
  CyDev& d = cydev[index];
  // A camera in the record may be open and in use: it is never replaced.
  if (zv::RecordCamera(index) != nullptr) {
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|InitZORVEXClass|record %u holds a camera", index);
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
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d: class %s is not built", camType, row->className);
    return -1;
  }
  std::unique_ptr<ZORBASE> camera(zv::Construct(make));
  if (camera == nullptr) {
    OutputDebugPrintf(4, "ZORVEX|ZORVEX|InitZORVEXClass|camType %d: out of memory", camType);
    return -1;
  }
  zv::SetRecordCamera(index, std::move(camera));
  zv::SetCamId(index, row->idPrefix);
  // GetFWVersion reads the date in the layout isfx3 names.
  if (zv::IsUsb3Type(camType)) d.camera->isfx3 = 1;
  const zv::FirmwareDate& need = row->required;
  if (row->check == zv::FirmwareCheck::Usb3) CheckFX3DriverVersion(index, need.year, need.month, need.day);
  if (row->check == zv::FirmwareCheck::Usb2) CheckFX2DriverVersion(index, need.year, need.month, need.day);
  OutputDebugPrintf(4, "ZORVEX|ZORVEX|InitZORVEXClass|END");
  d.camera->camtype = static_cast<uint32_t>(camType);
  return 0;
}
