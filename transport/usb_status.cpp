/*
 * Maps a Win32 error code to a transfer status; a disconnected device and an invalid handle both
 * count as Gone, and unlisted codes become Failed.
 */
#include "transport/usb_status.h"

namespace zv {

usb::Status StatusOfSystemError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return usb::Status::Ok;
    case ERROR_SEM_TIMEOUT:
      return usb::Status::Timeout;
    case ERROR_OPERATION_ABORTED:
      return usb::Status::Aborted;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE:
      return usb::Status::Gone;
    case ERROR_ACCESS_DENIED:
      return usb::Status::Busy;
    default:
      return usb::Status::Failed;
  }
}

}  // namespace zv
