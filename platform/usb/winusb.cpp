// WinUSB interface handles over the backend: control transfers, blocking pipe transfers that
// wake on abort, unplug and WinUsb_Free, and pipe policies.
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/usb/device_file.h"
#include "platform/usb/host_state.h"
#include "platform/usb/winusb.h"

namespace zv::usb::detail {
namespace {

// WinUSB's own limit on a control transfer when no policy sets one.
constexpr ULONG kDefaultControlTimeoutMs = 5000;

// One WinUSB handle. It shares the claim with the device file it came from, so the device stays
// open until both the file and its interfaces are gone. Policies belong to this handle: another
// interface on the same file starts with none.
class WinUsbInterface : public platform::KernelObject {
 public:
  explicit WinUsbInterface(std::shared_ptr<DeviceClaim> claim) : claim(std::move(claim)) {
    ++host_state().interface_handles;
  }
  ~WinUsbInterface() override { --host_state().interface_handles; }

  const std::shared_ptr<DeviceClaim> claim;
  CancelFlag freed{false};  // WinUsb_Free wakes the transfers still waiting on the handle

  // Guards the policies only; the freed flag is atomic and is read without it.
  std::mutex mutex;
  std::map<std::pair<UCHAR, ULONG>, ULONG> policies;  // (pipe, type) -> value

  ULONG policy(UCHAR pipe, ULONG type) {
    std::lock_guard lock(mutex);
    auto it = policies.find({pipe, type});
    // A policy never set reads as 0, which the callers treat as "use the default".
    return it == policies.end() ? 0 : it->second;
  }
};

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The interface behind a handle when it can carry transfers; otherwise null with the error set.
std::shared_ptr<WinUsbInterface> usable_interface(WINUSB_INTERFACE_HANDLE handle) {
  auto iface = platform::resolve_as<WinUsbInterface>(handle);
  // The flag matters because WinUsb_Free sets it before unregistering the handle, and in that gap
  // the handle can still resolve.
  if (!iface || iface->freed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!iface->claim->current()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return iface;
}

// Pipe 0 is the control pipe and never counts as a data pipe; the policy functions let it in
// separately, for the timeout only.
bool has_pipe(UsbDevice& device, UCHAR pipe) { return pipe != 0 && device.has_endpoint(pipe); }

// Bytes a policy value takes.
ULONG policy_size(ULONG type) {
  switch (type) {
    case SHORT_PACKET_TERMINATE:
    case AUTO_CLEAR_STALL:
      return 1;
    case PIPE_TRANSFER_TIMEOUT:
      return 4;
    default:
      // Marks an unsupported policy type, which the policy functions refuse.
      return 0;
  }
}

// A transfer's timeout: the pipe's policy, where 0 (the default) means none, so the ceiling.
uint32_t pipe_timeout(WinUsbInterface& iface, UCHAR pipe) {
  const ULONG policy = iface.policy(pipe, PIPE_TRANSFER_TIMEOUT);
  // At the default ceiling of 60000, a policy of 250 waits 250, a policy of 90000 waits 60000, and
  // no policy also waits 60000.
  return bounded_wait_ms(policy == 0 ? INFINITE : policy);
}

BOOL finish(const TransferResult& result, PULONG transferred) {
  // Written on failure too, so a caller can see how much moved before a timeout or abort.
  if (transferred != nullptr) *transferred = static_cast<ULONG>(result.transferred);
  if (result.ok()) return TRUE;
  return fail(error_code_of(result.status));
}

// Shared path of reads and writes: checks the handle, arguments and pipe direction, then runs
// `move` with the timeout and the handle's cancel flag, and blocks until it returns.
template <typename Move>
BOOL pipe_transfer(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, bool in, PUCHAR buffer, ULONG length,
                   PULONG transferred, LPOVERLAPPED overlapped, Move move) {
  if (transferred != nullptr) *transferred = 0;
  auto iface = usable_interface(handle);
  if (!iface) return FALSE;
  // Overlapped transfers are refused. Bit 7 of the pipe must match the direction: 0x81 passes for
  // a read and fails for a write. A null buffer is accepted only with length 0.
  if (overlapped != nullptr || (length > 0 && buffer == nullptr) || ((pipe & 0x80) != 0) != in ||
      !has_pipe(iface->claim->device(), pipe))
    return fail(ERROR_INVALID_PARAMETER);
  // The local `iface` pointer keeps the object, and with it the cancel flag, alive while the
  // transfer waits, even if another thread frees the handle.
  return finish(move(iface->claim->device(), pipe_timeout(*iface, pipe), &iface->freed), transferred);
}

}  // namespace
}  // namespace zv::usb::detail

using namespace zv::usb::detail;
using zv::usb::TransferResult;

BOOL WinUsb_Initialize(HANDLE deviceFile, PWINUSB_INTERFACE_HANDLE interfaceHandle) {
  if (interfaceHandle == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *interfaceHandle = nullptr;
  auto file = zv::platform::resolve_as<DeviceFile>(deviceFile);
  if (!file) return fail(ERROR_INVALID_HANDLE);
  // The exchange clears the injected error, so one call fails and the next proceeds. A bad file
  // handle returns earlier and leaves it pending.
  if (const DWORD injected = host_state().next_initialize_error.exchange(0); injected != 0) return fail(injected);
  if (!file->claim()->current()) return fail(ERROR_DEVICE_NOT_CONNECTED);
  *interfaceHandle = zv::platform::register_kernel_object(std::make_shared<WinUsbInterface>(file->claim()));
  return TRUE;
}

BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
  auto iface = zv::platform::resolve_as<WinUsbInterface>(interfaceHandle);
  if (!iface) return fail(ERROR_INVALID_HANDLE);
  // Set before the wake-up: a woken transfer looks at the flag, and finding it still clear would
  // go back to waiting. Transfers of other handles on the device are woken as well, but their own
  // flags are clear.
  iface->freed = true;
  iface->claim->device().wake_waiters();
  zv::platform::unregister_kernel_object(interfaceHandle);
  return TRUE;
}

BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup, PUCHAR buffer,
                            ULONG bufferLength, PULONG transferred, LPOVERLAPPED overlapped) {
  if (transferred != nullptr) *transferred = 0;
  auto iface = usable_interface(interfaceHandle);
  if (!iface) return FALSE;
  // The buffer must cover setup.Length, which alone sets the transfer size: Length 64 with a
  // 32-byte buffer fails, while a 128-byte buffer is used for 64 bytes.
  if (overlapped != nullptr || bufferLength < setup.Length || (setup.Length > 0 && buffer == nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  const zv::usb::ControlSetup s{setup.RequestType, setup.Request, setup.Value, setup.Index, setup.Length};
  const ULONG policy = iface->policy(0, PIPE_TRANSFER_TIMEOUT);
  // Unlike data pipes, the control pipe falls back to 5000 rather than to the ceiling, though a
  // lower ceiling still cuts it short.
  const uint32_t timeout = zv::usb::bounded_wait_ms(policy == 0 ? kDefaultControlTimeoutMs : policy);
  return finish(iface->claim->device().control(s, buffer, timeout, &iface->freed), transferred);
}

BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, PUCHAR buffer, ULONG bufferLength,
                     PULONG transferred, LPOVERLAPPED overlapped) {
  return pipe_transfer(interfaceHandle, pipe, true, buffer, bufferLength, transferred, overlapped,
                       [&](zv::usb::UsbDevice& d, uint32_t timeout, const zv::usb::CancelFlag* cancel) {
                         return d.read_pipe(pipe, buffer, bufferLength, timeout, cancel);
                       });
}

BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, PUCHAR buffer, ULONG bufferLength,
                      PULONG transferred, LPOVERLAPPED overlapped) {
  // Passing false for the direction makes an IN pipe address fail with ERROR_INVALID_PARAMETER.
  return pipe_transfer(interfaceHandle, pipe, false, buffer, bufferLength, transferred, overlapped,
                       [&](zv::usb::UsbDevice& d, uint32_t timeout, const zv::usb::CancelFlag* cancel) {
                         return d.write_pipe(pipe, buffer, bufferLength, timeout, cancel);
                       });
}

BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, ULONG policyType, ULONG valueLength,
                          void* value) {
  auto iface = usable_interface(interfaceHandle);
  if (!iface) return FALSE;
  const ULONG size = policy_size(policyType);
  const bool pipe_ok = has_pipe(iface->claim->device(), pipe) || (pipe == 0 && policyType == PIPE_TRANSFER_TIMEOUT);
  // The length must match exactly, so a one-byte policy passed as a 4-byte value is refused.
  if (size == 0 || valueLength != size || value == nullptr || !pipe_ok) return fail(ERROR_INVALID_PARAMETER);
  // One-byte values are widened into the zeroed variable; memcpy handles 4-byte values without
  // requiring the caller's pointer to be aligned.
  ULONG v = 0;
  if (size == 1)
    v = *static_cast<const UCHAR*>(value);
  else
    std::memcpy(&v, value, sizeof v);
  std::lock_guard lock(iface->mutex);
  // Replaces an earlier value. A transfer already waiting keeps its timeout, which was read when
  // it started.
  iface->policies[{pipe, policyType}] = v;
  return TRUE;
}

BOOL WinUsb_GetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, ULONG policyType,
                          PULONG valueLength, void* value) {
  auto iface = usable_interface(interfaceHandle);
  if (!iface) return FALSE;
  const ULONG size = policy_size(policyType);
  const bool pipe_ok = has_pipe(iface->claim->device(), pipe) || (pipe == 0 && policyType == PIPE_TRANSFER_TIMEOUT);
  if (size == 0 || valueLength == nullptr || !pipe_ok) return fail(ERROR_INVALID_PARAMETER);
  // Asking for a timeout with room for 1 byte fails and sets the length to 4, so the caller can
  // retry. Unlike setting, a larger buffer is accepted and the length is cut to the bytes written.
  if (*valueLength < size || value == nullptr) {
    *valueLength = size;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Reading a policy that was never set succeeds and gives 0.
  const ULONG v = iface->policy(pipe, policyType);
  if (size == 1)
    *static_cast<UCHAR*>(value) = static_cast<UCHAR>(v);
  else
    std::memcpy(value, &v, sizeof v);
  *valueLength = size;
  return TRUE;
}

BOOL WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe) {
  auto iface = usable_interface(interfaceHandle);
  if (!iface) return FALSE;
  if (!has_pipe(iface->claim->device(), pipe)) return fail(ERROR_INVALID_PARAMETER);
  // Acts on the endpoint, not the handle, so transfers that other handles have pending there fail
  // too; WinUsb_Free cancels just its own.
  iface->claim->device().abort_pipe(pipe);
  ++host_state().endpoint_aborts;
  return TRUE;
}
