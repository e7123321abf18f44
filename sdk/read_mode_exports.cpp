// Read modes of an open camera: 16-bit forwarders to the camera's read-mode operations.
#include <cstring>

#include "platform/log_level.h"
#include "sdk/access_guard.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
// Room the caller gives a mode name; the camera writes into a buffer of ours first.
constexpr size_t kReadModeNameBytes = 64;

}  // namespace

uint16_t GetZORVEXNumberOfReadModes(uint64_t handle, uint32_t* num) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXNumberOfReadModes|start");
  const uint16_t ret =
      zv::access::forward_half(handle, [&](ZORBASE& cam) { return cam.GetZORVEXNumberOfReadModes(handle, num); });
  if (num != nullptr) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXNumberOfReadModes|num=%u", *num);
  return ret;
}

uint16_t GetZORVEXReadModeResolution(uint64_t handle, uint32_t mode, uint32_t* w, uint32_t* h) {
  const uint16_t ret = zv::access::forward_half(
      handle, [&](ZORBASE& cam) { return cam.GetZORVEXReadModeResolution(handle, mode, w, h); });
  if (w != nullptr && h != nullptr)
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXReadModeResolution|mode=%u w=%u h=%u", mode, *w, *h);
  return ret;
}

uint16_t GetZORVEXReadModeName(uint64_t handle, uint32_t mode, char* name) {
  char local[kReadModeNameBytes] = {};
  bool written = false;
  const uint16_t ret = zv::access::forward_half(handle, [&](ZORBASE& cam) {
    if (name == nullptr) return zv::access::kRefused;
    const int32_t r = cam.GetZORVEXReadModeName(handle, mode, local);
    local[kReadModeNameBytes - 1] = '\0';
    written = true;
    return r;
  });
  if (!written) return ret;
  std::memcpy(name, local, std::strlen(local) + 1);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXReadModeName|mode=%u name=%s", mode, local);
  return ret;
}

uint16_t SetZORVEXReadMode(uint64_t handle, uint32_t mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXReadMode|mode=%u", mode);
  return zv::access::forward_half(handle, [&](ZORBASE& cam) { return cam.SetZORVEXReadMode(handle, mode); });
}

uint16_t GetZORVEXReadMode(uint64_t handle, uint32_t* mode) {
  const uint16_t ret =
      zv::access::forward_half(handle, [&](ZORBASE& cam) { return cam.GetZORVEXReadMode(handle, mode); });
  if (mode != nullptr) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXReadMode|mode=%u", *mode);
  return ret;
}
