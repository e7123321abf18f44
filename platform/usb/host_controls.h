// What tests can see and set of the host side of the USB layer (the vendor-kit objects and the
// WinUSB/SetupAPI/device-file functions): counts of live objects and of resets and aborts, and
// the settings of the stand-ins.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

namespace zv::usb {

struct HostCounters {
  int64_t device_objects = 0;     // live CCyUSBDevice objects (FX3 objects included)
  int64_t interface_handles = 0;  // WinUSB interface handles not yet freed
  int64_t device_files = 0;       // device files opened by CreateFileA and not yet closed
  uint64_t device_resets = 0;     // CCyUSBDevice::Reset calls that reached a device
  uint64_t endpoint_aborts = 0;   // endpoint Abort and WinUsb_AbortPipe calls that reached a device
  uint64_t endpoint_resets = 0;   // endpoint Reset calls that reached a device
};
HostCounters host_counters();
// Zeroes the reset and abort counts (the live counts stay).
void clear_host_event_counts();

// Whether CreateFileA opens a device exclusively, so that a second open of an open device fails
// with ERROR_ACCESS_DENIED (WinUSB's own behaviour, the default), or shares it.
void set_device_files_exclusive(bool exclusive);
bool device_files_exclusive();

// The next WinUsb_Initialize fails with this system error code (0 = none pending).
void fail_next_winusb_initialize(DWORD error);

}  // namespace zv::usb
