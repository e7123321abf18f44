/*
 * Holds the one process-wide set of counters and test settings that the USB adapters share, and
 * turns backend statuses into system error codes and names. The adapters bump the counters as
 * handles come and go, while the accessors here read and set the same atomics, so no lock is
 * involved. Snapshots are therefore taken field by field, not as one consistent moment.
 */
#include "platform/usb/host_controls.h"

#include "platform/usb/host_state.h"

namespace zv::usb {
namespace detail {

HostState& host_state() {
  // Initialised once even when several threads arrive together, and never deleted, so handle
  // destructors may still count down late in the process.
  static HostState* state = new HostState;  // used by objects that close during exit
  return *state;
}

DWORD error_code_of(Status status) {
  switch (status) {
    case Status::Ok:
      return ERROR_SUCCESS;
    case Status::Timeout:
      return ERROR_SEM_TIMEOUT;
    case Status::Aborted:
      return ERROR_OPERATION_ABORTED;
    case Status::Gone:
      return ERROR_DEVICE_NOT_CONNECTED;
    case Status::Busy:
      return ERROR_ACCESS_DENIED;
    // A stall has no code of its own here and shares the general failure code below.
    case Status::Failed:
    case Status::Stalled:
      break;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace detail

using detail::host_state;

const char* status_name(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Failed:
      return "failed";
    case Status::Stalled:
      return "stalled";
    case Status::Timeout:
      return "timeout";
    case Status::Aborted:
      return "aborted";
    case Status::Gone:
      return "gone";
    case Status::Busy:
      return "busy";
  }
  return "unknown";
}

uint32_t wait_ceiling_ms() { return host_state().wait_ceiling_ms.load(); }

void set_wait_ceiling_ms(uint32_t ms) { host_state().wait_ceiling_ms.store(ms); }

uint32_t bounded_wait_ms(uint32_t ms) {
  const uint32_t ceiling = wait_ceiling_ms();
  // With the default ceiling of 60000, 250 stays 250, while INFINITE (0xFFFFFFFF) becomes 60000.
  return ms < ceiling ? ms : ceiling;
}

HostCounters host_counters() {
  const auto& s = host_state();
  HostCounters c;
  c.device_objects = s.device_objects.load();
  c.interface_handles = s.interface_handles.load();
  c.device_files = s.device_files.load();
  c.device_resets = s.device_resets.load();
  c.endpoint_aborts = s.endpoint_aborts.load();
  c.endpoint_resets = s.endpoint_resets.load();
  return c;
}

// Three separate stores, so an event counted by another thread meanwhile may survive in one
// counter and not in another.
void clear_host_event_counts() {
  auto& s = host_state();
  s.device_resets = 0;
  s.endpoint_aborts = 0;
  s.endpoint_resets = 0;
}

void set_device_files_exclusive(bool exclusive) { host_state().files_exclusive.store(exclusive); }

bool device_files_exclusive() { return host_state().files_exclusive.load(); }

// One-shot: WinUsb_Initialize swaps the value back to 0 when it takes it, and a second call before
// that replaces the pending code.
void fail_next_winusb_initialize(DWORD error) { host_state().next_initialize_error.store(error); }

}  // namespace zv::usb
