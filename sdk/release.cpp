// Release of device records by the application: one record, or all counted ones. The order of
// the teardown is sdk/teardown.cpp's.
#include <algorithm>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "sdk/teardown.h"
#include "zorvex.h"

namespace {

void LogCameraUsbType(uint32_t index) {
  if (const ZORBASE* camera = zv::RecordCamera(index))
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResource|usbtype %u", camera->usbtype);
}

// A record that was never counted (a duplicate of a known camera) leaves numdev alone at 0.
void LowerCameraCount() {
  uint32_t count = numdev.load();
  while (count > 0 && !numdev.compare_exchange_weak(count, count - 1)) {
  }
}

}  // namespace

namespace zv {

void ReleaseRecord(uint32_t index, const TeardownSteps& steps) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceOne|index %u", index);
  LogCameraUsbType(index);
  TearDownRecord(index, steps);
  LowerCameraCount();
}

}  // namespace zv

int32_t ReleaseZORVEXResourceOne(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kDeviceRecords)) return 0;
  zv::ReleaseRecord(static_cast<uint32_t>(index), {});
  return 0;
}

int32_t ReleaseZORVEXResourceInside() {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ReleaseZORVEXResourceInside|numdev %u", numdev.load());
  LogCameraUsbType(0);
  zv::ReapLeftovers();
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
  for (uint32_t i = 0; i < count; ++i) zv::TearDownRecord(i, {});
  numdev = 0;
  return 0;
}

void ReleaseUncountedRecord(uint32_t index) {
  const uint32_t counted = numdev;
  ReleaseZORVEXResourceOne(static_cast<int32_t>(index));
  numdev = counted;
}
