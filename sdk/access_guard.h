// Record lookup and refusal rules of the per-camera exports: a handle that matches no record is
// "not found", a record that is not open or whose camera went away is "refused", and only then
// does the export reach the camera object. Each result kind answers the two cases its own way.
//
// Local to the accessory, read-mode and raw-access exports until the shared export guard lands;
// then these callers switch to it and this header goes.
#pragma once

#include <cstdint>

#include "camera/zorbase.h"
#include "sdk/device_table.h"

namespace zv::access {

// What an export's own check of a caller's pointer or size answers in place of the operation.
constexpr int32_t kRefused = -1;

enum class Found : uint8_t { None, Refused, Ready };

struct CameraRecord {
  Found found = Found::None;
  CyDev* record = nullptr;
  ZORBASE* camera = nullptr;  // set when Ready
};

// The record holding the handle, open or not; null for 0 or no match.
inline CyDev* find_record(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 ? nullptr : &cydev[index];
}

// Looks the handle up and applies the refusal rules (a record without a camera object counts
// as not open).
inline CameraRecord find_camera(uint64_t handle) {
  CyDev* record = find_record(handle);
  if (record == nullptr) return {};
  CyDev& d = *record;
  if (d.status == ZORVEX_CAMERA_REMOVED || d.isopen == 0 || d.camera == nullptr) return {Found::Refused, &d, nullptr};
  return {Found::Ready, &d, d.camera};
}

// 32-bit status exports: not found ZORVEX_SUCCESS, refused ZORVEX_ERROR, else the operation's
// result as the caller sees it (-1 reads as ZORVEX_ERROR).
template <typename Operation>
uint32_t forward_status(uint64_t handle, Operation&& operation) {
  const CameraRecord cam = find_camera(handle);
  if (cam.found == Found::None) return ZORVEX_SUCCESS;
  if (cam.found == Found::Refused) return ZORVEX_ERROR;
  return static_cast<uint32_t>(operation(*cam.camera));
}

// 16-bit exports: 0 for not found and refused alike, else the low 16 bits of the result.
template <typename Operation>
uint16_t forward_half(uint64_t handle, Operation&& operation) {
  const CameraRecord cam = find_camera(handle);
  if (cam.found != Found::Ready) return 0;
  return static_cast<uint16_t>(operation(*cam.camera));
}

}  // namespace zv::access
