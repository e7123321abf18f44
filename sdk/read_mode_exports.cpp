// Read modes of an open camera: 16-bit forwarders to the camera's read-mode operations.
#include <cstring>

#include "sdk/export_guard.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
// Room the caller gives a mode name; the camera writes into a buffer of ours first.
constexpr size_t kReadModeNameBytes = 64;

}  // namespace

// Outputs go through a local and are logged only when the camera was asked to fill them: a
// refused export leaves the caller's memory unread.
uint16_t GetZORVEXNumberOfReadModes(uint64_t handle, uint32_t* num) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXNumberOfReadModes|start");
  zv::api::Out<uint32_t> n(num);
  const uint16_t ret = zv::api::ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) {
    return cam.GetZORVEXNumberOfReadModes(handle, n.get());
  });
  if (n.handed()) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXNumberOfReadModes|num=%u", n.value());
  return ret;
}

uint16_t GetZORVEXReadModeResolution(uint64_t handle, uint32_t mode, uint32_t* w, uint32_t* h) {
  zv::api::Out<uint32_t> width(w), height(h);
  const uint16_t ret = zv::api::ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) {
    return cam.GetZORVEXReadModeResolution(handle, mode, width.get(), height.get());
  });
  if (width.handed())
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXReadModeResolution|mode=%u w=%u h=%u", mode, width.value(),
                      height.value());
  return ret;
}

uint16_t GetZORVEXReadModeName(uint64_t handle, uint32_t mode, char* name) {
  char local[kReadModeNameBytes] = {};
  bool written = false;
  const uint16_t ret = zv::api::ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) {
    if (name == nullptr) return zv::api::kRefused;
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
  return zv::api::ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) { return cam.SetZORVEXReadMode(handle, mode); });
}

uint16_t GetZORVEXReadMode(uint64_t handle, uint32_t* mode) {
  zv::api::Out<uint32_t> m(mode);
  const uint16_t ret = zv::api::ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) {
    return cam.GetZORVEXReadMode(handle, m.get());
  });
  if (m.handed()) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXReadMode|mode=%u", m.value());
  return ret;
}
