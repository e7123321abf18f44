/*
 * Keeps the process-wide list of attached devices in plug order, with one mutex guarding both the
 * list and the change count. Lookups skip devices that no longer report themselves attached and
 * return shared pointers, so a device already found outlives its removal. Detaching takes the
 * device off the list under the lock and notifies it afterwards.
 */
#include <algorithm>
#include <mutex>

#include "platform/usb/usb_backend.h"

namespace zv::usb {

struct UsbBus::State {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<UsbDevice>> devices;  // plug order
  uint64_t changes = 0;
};

UsbBus& UsbBus::instance() {
  static UsbBus* bus = new UsbBus;  // alive for objects that close during exit
  return *bus;
}

UsbBus::State& UsbBus::state() const {
  static State* s = new State;
  return *s;
}

std::vector<std::shared_ptr<UsbDevice>> UsbBus::devices(Transport transport) const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::shared_ptr<UsbDevice>> found;
  // The device is queried with the bus lock held, so its identity() and attached() must not call
  // back into the bus: the mutex isn't recursive.
  for (const auto& d : s.devices)
    if (d->identity().transport == transport && d->attached()) found.push_back(d);
  return found;
}

std::shared_ptr<UsbDevice> UsbBus::find_by_path(const std::string& path) const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& d : s.devices)
    if (d->identity().path == path && d->attached()) return d;
  return nullptr;
}

void UsbBus::attach(std::shared_ptr<UsbDevice> device) {
  if (!device) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Attaching a listed device again changes neither its place nor the change count.
  if (std::find(s.devices.begin(), s.devices.end(), device) != s.devices.end()) return;
  s.devices.push_back(std::move(device));
  ++s.changes;
}

void UsbBus::detach(const std::shared_ptr<UsbDevice>& device) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    auto it = std::find(s.devices.begin(), s.devices.end(), device);
    // A device not on the list gets no on_detach, so a repeated detach notifies it once.
    if (it == s.devices.end()) return;
    s.devices.erase(it);
    ++s.changes;
  }
  device->on_detach();  // outside the lock: the device wakes its waiters
}

void UsbBus::detach_all() {
  State& s = state();
  std::vector<std::shared_ptr<UsbDevice>> gone;
  {
    std::lock_guard lock(s.mutex);
    gone.swap(s.devices);
    // The whole batch is one change: clearing three devices adds 1, and clearing an empty bus adds
    // nothing.
    if (!gone.empty()) ++s.changes;
  }
  for (const auto& d : gone) d->on_detach();
}

uint64_t UsbBus::changes() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.changes;
}

}  // namespace zv::usb
