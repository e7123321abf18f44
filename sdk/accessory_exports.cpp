// Accessories of an open camera: cooler, guide port, filter wheel, shutter, focus setting,
// humidity and status. Each finds the camera and forwards to its operation.
#include "sdk/export_guard.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;

using zv::api::ForwardStatus;
using zv::api::kRefused;

// The first character of a caller's text for the log; '-' when there is none.
char first_char(const char* text) { return text != nullptr && text[0] != '\0' ? text[0] : '-'; }

}  // namespace

// The handle serves twice: ForwardStatus uses it to find the camera, and the camera operation
// takes it again as an argument. The target goes on unchecked and unrounded.
uint32_t ControlZORVEXTemp(uint64_t handle, double target) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.AutoTempControl(handle, target); });
}

// Logged ahead of the lookup, so a call whose handle finds no camera still leaves its direction
// and duration in the log.
uint32_t ControlZORVEXGuide(uint64_t handle, uint32_t direction, uint16_t duration) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ControlZORVEXGuide|direction=%u duration=%u", direction, duration);
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.Send2GuiderPort(handle, direction, duration); });
}

// The flag filled is captured by reference and turns true only when the operation runs with a
// usable pointer, which tells the log line below whether status may be read.
uint32_t GetZORVEXCFWStatus(uint64_t handle, char* status) {
  bool filled = false;
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    // The pointer test sits inside the operation, so whatever ForwardStatus answers without
    // running it takes precedence over kRefused.
    if (status == nullptr) return kRefused;
    filled = true;
    return cam.GetCFWStatus(handle, status);
  });
  // A refused call did not fill the caller's buffer: it is not read.
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXCFWStatus|%c", filled ? first_char(status) : '-');
  return ret;
}

uint32_t IsZORVEXCFWPlugged(uint64_t handle) {
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.IsCFWPlugged(handle); });
  // Printed as signed, so a result of 0xFFFFFFFF shows as -1 in the log.
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|IsZORVEXCFWPlugged|%d", static_cast<int32_t>(ret));
  return ret;
}

uint32_t SendOrder2ZORVEXCFW(uint64_t handle, char* order, uint32_t length) {
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    // A null order is refused only when it claims to have content: null with length 5 gives
    // kRefused, while null with length 0 reaches the camera as an empty order.
    return order == nullptr && length > 0 ? kRefused : cam.SendOrder2CFW(handle, order, length);
  });
  // With length 0 the log prints '-' and leaves order unread, since a buffer of no bytes has no
  // first character even when the pointer is set.
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SendOrder2ZORVEXCFW|%c %u", length > 0 ? first_char(order) : '-',
                    length);
  return ret;
}

uint32_t SetZORVEXFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.SetFocusSetting(handle, focusx, focusy); });
}

uint32_t GetZORVEXShutterStatus(uint64_t handle) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.GetShutterStatus(handle); });
}

uint32_t ControlZORVEXShutter(uint64_t handle, uint8_t status) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.ControlShutter(handle, status); });
}

uint32_t GetZORVEXHumidity(uint64_t handle, double* hd) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    // The reading leaves through hd and the return value carries only the status, so a null hd is
    // refused before the camera is asked and nothing is written.
    if (hd == nullptr) return kRefused;
    *hd = cam.GetChipHumidity(handle);
    return 0;
  });
}

uint32_t GetZORVEXCameraStatus(uint64_t handle, uint8_t* status) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    return status == nullptr ? kRefused : cam.GetCameraStatus(handle, status);
  });
}
