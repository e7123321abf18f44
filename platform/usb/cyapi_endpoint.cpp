// Vendor-kit endpoints over the backend: synchronous transfers, the overlapped queue and its
// worker, abort and reset.
#include <algorithm>

#include "platform/clock.h"
#include "platform/usb/cyapi_endpoint_impl.h"
#include "platform/usb/host_state.h"

using zv::usb::Status;
using zv::usb::TransferResult;
using Transfer = CCyUSBEndPoint::Impl::Transfer;

namespace {

// Beyond this many unfinished overlapped transfers BeginDataXfer fails the new one at once.
constexpr size_t kMaxPendingTransfers = 64;

bool is_in(UCHAR address) { return (address & 0x80) != 0; }

void complete(Transfer& t, TransferResult result) {
  t.in_flight = false;
  t.done = true;
  t.result = result;
  if (t.overlapped) SetEvent(t.overlapped->hEvent);
}

// Runs one synchronous transfer when the endpoint is usable, counting it so that closing can
// wait for it to leave.
template <typename Move>
TransferResult run_call(CCyUSBEndPoint::Impl& s, Move move) {
  {
    std::lock_guard lock(s.mutex);
    if (!s.usable()) return {Status::Gone, 0};
    ++s.active_calls;
  }
  const TransferResult result = move(*s.device);
  std::lock_guard lock(s.mutex);
  --s.active_calls;
  s.changed.notify_all();  // under the lock: a closing endpoint destroys `changed` once it sees 0
  return result;
}

// The data of one overlapped transfer. It has no time limit of its own: like the kit's, it
// stays pending until data comes, or it is aborted, cancelled or the device goes.
TransferResult move_overlapped(CCyUSBEndPoint::Impl& s, UCHAR address, Transfer& t) {
  if (t.length == 0) return {Status::Ok, 0};
  const auto size = static_cast<size_t>(t.length);
  for (;;) {
    if (t.cancel) return {Status::Aborted, 0};
    if (!s.usable()) return {Status::Gone, 0};
    const uint32_t slice = zv::usb::wait_ceiling_ms();
    const TransferResult r = is_in(address) ? s.device->read_pipe(address, t.buffer, size, slice, &t.cancel)
                                            : s.device->write_pipe(address, t.buffer, size, slice, &t.cancel);
    if (r.status != Status::Timeout) return r;
  }
}

std::shared_ptr<Transfer> first_waiting(const CCyUSBEndPoint::Impl& s) {
  for (const auto& t : s.transfers)
    if (!t->done && !t->in_flight) return t;
  return nullptr;
}

void serve_queue(CCyUSBEndPoint::Impl& s, UCHAR address) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    std::shared_ptr<Transfer> next;
    while (!s.stopping && !(next = first_waiting(s))) s.changed.wait_for(lock, std::chrono::seconds(1));
    if (s.stopping) return;
    next->in_flight = true;
    lock.unlock();
    const TransferResult result = move_overlapped(s, address, *next);
    lock.lock();
    complete(*next, result);
    s.changed.notify_all();
  }
}

// Fails every unfinished transfer: waiting ones at once, the one in flight through its cancel
// flag (the caller then wakes the device).
void fail_unfinished(CCyUSBEndPoint::Impl& s) {
  for (auto& t : s.transfers) {
    if (t->done) continue;
    t->cancel = true;
    if (!t->in_flight) complete(*t, {Status::Aborted, 0});
  }
}

}  // namespace

CCyUSBEndPoint::CCyUSBEndPoint(CCyUSBDevice* device, UCHAR address)
    : Address(address), device_(device), impl_(std::make_unique<Impl>()) {}

CCyUSBEndPoint::~CCyUSBEndPoint() {
  Impl& s = *impl_;
  s.closing = true;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    fail_unfinished(s);
  }
  s.changed.notify_all();
  if (s.device) s.device->wake_waiters();
  if (s.worker.joinable()) s.worker.join();
  // Synchronous transfers of other threads see `closing` and leave; wait for them (bounded).
  std::unique_lock lock(s.mutex);
  s.changed.wait_until(lock, zv::platform::RealClock::now() + std::chrono::seconds(10),
                       [&] { return s.active_calls == 0; });
}

bool CCyUSBEndPoint::XferData(PUCHAR buffer, LONG& length) {
  if (length < 0 || (length > 0 && buffer == nullptr)) {
    length = 0;
    return false;
  }
  const auto size = static_cast<size_t>(length);
  const uint32_t timeout = zv::usb::bounded_wait_ms(TimeOut);
  const UCHAR address = Address;
  const TransferResult r = run_call(*impl_, [&](zv::usb::UsbDevice& d) {
    return is_in(address) ? d.read_pipe(address, buffer, size, timeout, &impl_->closing)
                          : d.write_pipe(address, buffer, size, timeout, &impl_->closing);
  });
  length = static_cast<LONG>(r.transferred);
  // As the kit's own endpoint, the failure is told through the thread's last error.
  if (!r.ok()) SetLastError(zv::usb::detail::error_code_of(r.status));
  return r.ok();
}

PUCHAR CCyUSBEndPoint::BeginDataXfer(PUCHAR buffer, LONG length, OVERLAPPED* overlapped) {
  if (overlapped == nullptr) return nullptr;
  Impl& s = *impl_;
  auto t = std::make_shared<Transfer>();
  t->buffer = buffer;
  t->length = length;
  t->overlapped = overlapped;
  ResetEvent(overlapped->hEvent);
  {
    std::lock_guard lock(s.mutex);
    s.transfers.push_back(t);
    const bool valid = length >= 0 && (length == 0 || buffer != nullptr);
    if (!valid || !s.usable() || s.stopping || s.transfers.size() > kMaxPendingTransfers) {
      complete(*t, {s.usable() ? Status::Failed : Status::Gone, 0});
    } else if (!s.worker.joinable()) {
      const UCHAR address = Address;
      s.worker = std::thread([&s, address] { serve_queue(s, address); });
    }
  }
  s.changed.notify_all();
  return reinterpret_cast<PUCHAR>(t.get());
}

bool CCyUSBEndPoint::WaitForXfer(OVERLAPPED* overlapped, ULONG timeout_ms) {
  Impl& s = *impl_;
  const auto deadline = zv::platform::real_deadline_after_ms(zv::usb::bounded_wait_ms(timeout_ms));
  std::unique_lock lock(s.mutex);
  std::shared_ptr<Transfer> t;
  for (const auto& candidate : s.transfers)
    if (candidate->overlapped == overlapped) {
      t = candidate;
      break;
    }
  if (!t) return false;
  return s.changed.wait_until(lock, deadline, [&] { return t->done; });
}

bool CCyUSBEndPoint::FinishDataXfer(PUCHAR, LONG& length, OVERLAPPED* overlapped, PUCHAR context) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  auto it = s.transfers.begin();
  while (it != s.transfers.end() && reinterpret_cast<PUCHAR>(it->get()) != context) ++it;
  if (it == s.transfers.end() || (*it)->overlapped != overlapped) {
    length = 0;
    return false;
  }
  std::shared_ptr<Transfer> t = *it;
  if (!t->done) {
    // Still pending: cancel it, so that no late completion writes into the caller's buffer.
    t->cancel = true;
    if (!t->in_flight) {
      complete(*t, {Status::Aborted, 0});
    } else {
      lock.unlock();
      if (s.device) s.device->wake_waiters();
      lock.lock();
      s.changed.wait_until(lock, zv::platform::RealClock::now() + std::chrono::seconds(10), [&] { return t->done; });
    }
  }
  s.transfers.erase(std::find(s.transfers.begin(), s.transfers.end(), t));
  if (overlapped) ResetEvent(overlapped->hEvent);
  length = static_cast<LONG>(t->result.transferred);
  if (!t->result.ok()) SetLastError(zv::usb::detail::error_code_of(t->result.status));
  return t->result.ok();
}

size_t CCyUSBEndPoint::PendingTransfers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->transfers.size();
}

bool CCyUSBEndPoint::Abort() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (!s.usable()) return false;
    fail_unfinished(s);
  }
  s.changed.notify_all();
  s.device->abort_pipe(Address);  // fails synchronous transfers on the pipe too, and wakes them
  ++zv::usb::detail::host_state().endpoint_aborts;
  return true;
}

bool CCyUSBEndPoint::Reset() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (!s.usable()) return false;
  }
  s.device->reset_pipe(Address);
  ++zv::usb::detail::host_state().endpoint_resets;
  return true;
}

namespace {

bool control_transfer(CCyControlEndPoint& ep, CCyUSBEndPoint::Impl& s, PUCHAR buffer, LONG& length) {
  if (length < 0 || length > 0xFFFF || (length > 0 && buffer == nullptr)) {
    length = 0;
    return false;
  }
  zv::usb::ControlSetup setup;
  setup.request_type = static_cast<uint8_t>((ep.Direction << 7) | ((ep.ReqType & 3) << 5) | (ep.Target & 0x1F));
  setup.request = ep.ReqCode;
  setup.value = ep.Value;
  setup.index = ep.Index;
  setup.length = static_cast<uint16_t>(length);
  const uint32_t timeout = zv::usb::bounded_wait_ms(ep.TimeOut);
  const TransferResult r =
      run_call(s, [&](zv::usb::UsbDevice& d) { return d.control(setup, buffer, timeout, &s.closing); });
  length = static_cast<LONG>(r.transferred);
  return r.ok();
}

}  // namespace

bool CCyControlEndPoint::Read(PUCHAR buffer, LONG& length) {
  Direction = DIR_FROM_DEVICE;
  return control_transfer(*this, *impl_, buffer, length);
}

bool CCyControlEndPoint::Write(PUCHAR buffer, LONG& length) {
  Direction = DIR_TO_DEVICE;
  return control_transfer(*this, *impl_, buffer, length);
}
