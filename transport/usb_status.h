// How a failed transfer ended, read back from the system error code the USB layer leaves for
// the calling thread (both transports set it), so that a frame reader can tell an abort from a
// timeout from an unplug. The exported API folds every failure to -1.
#pragma once

#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"

namespace zv {

usb::Status StatusOfSystemError(DWORD error);
// The status of the calling thread's last failed transfer.
inline usb::Status LastTransferStatus() { return StatusOfSystemError(GetLastError()); }

}  // namespace zv
