// Internal to platform/usb: the counters and settings behind host_controls.h, shared by the
// vendor-kit and WinUSB adapters.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/usb/host_controls.h"
#include "platform/usb/usb_backend.h"

namespace zv::usb::detail {

struct HostState {
  std::atomic<int64_t> device_objects{0};
  std::atomic<int64_t> interface_handles{0};
  std::atomic<int64_t> device_files{0};
  std::atomic<uint64_t> device_resets{0};
  std::atomic<uint64_t> endpoint_aborts{0};
  std::atomic<uint64_t> endpoint_resets{0};
  std::atomic<bool> files_exclusive{true};
  std::atomic<DWORD> next_initialize_error{0};
  std::atomic<uint32_t> wait_ceiling_ms{60000};
};

HostState& host_state();

// The system error code a failed transfer leaves for GetLastError.
DWORD error_code_of(Status status);

}  // namespace zv::usb::detail
