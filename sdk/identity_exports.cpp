// The identity exports: the ids of the known cameras, the model part of an id, the library's
// version and a camera's firmware date.
#include <cstring>

#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
// Applications take ids into 32-byte buffers; a longer id arrives cut and without its zero.
constexpr size_t kIdCopyBytes = 32;
constexpr uint32_t kVersion[4] = {20, 2, 3, 0};

}  // namespace

uint32_t GetZORVEXId(uint32_t index, char* id) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXId|index %u", index);
  if (numdev == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXId|return ERROR");
    return ZORVEX_ERROR;
  }
  if (id == nullptr) return ZORVEX_ERROR;
  // After a removal the records have a gap: an index then gives the next camera's id. Copied
  // under the table lock, so an id hot plug is writing never comes back half old, half new.
  for (uint32_t i = index; i < kDeviceRecords; ++i)
    if (zv::CopyCamId(i, id, kIdCopyBytes)) return 0;
  return ZORVEX_ERROR;
}

uint32_t GetZORVEXModel(const char* id, char* model) {
  if (id == nullptr || model == nullptr) return ZORVEX_ERROR;
  // The caller's id is what GetZORVEXId handed out: 32 bytes, not always with a zero.
  const size_t length = strnlen(id, kIdCopyBytes);
  const void* hyphen = std::memchr(id, '-', length);
  if (hyphen == nullptr) return ZORVEX_ERROR;
  const auto model_length = static_cast<size_t>(static_cast<const char*>(hyphen) - id);
  std::memcpy(model, id, model_length);
  model[model_length] = '\0';
  return 0;
}

uint32_t GetZORVEXSDKVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
  uint32_t* out[4] = {major, minor, build, revision};
  for (size_t i = 0; i < 4; ++i)
    if (out[i] != nullptr) *out[i] = kVersion[i];
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSDKVersion|%u %u %u %u", kVersion[0], kVersion[1],
                    kVersion[2], kVersion[3]);
  return 0;
}

uint32_t GetZORVEXFWVersion(uint64_t handle, uint8_t* buf) {
  return zv::api::Forward<uint32_t>(handle, 0, ZORVEX_ERROR, [&](ZORBASE& camera, uint64_t h) {
    return buf == nullptr ? ZORVEX_ERROR : static_cast<uint32_t>(camera.GetFWVersion(h, buf));
  });
}
