/*
 * Records transfers in one list under a mutex and answers queries by scanning it. The time stamp
 * is taken while the lock is held, which keeps the list sorted by time; the byte count relies on
 * that to stop early. Queries return copies, so a caller can examine them while transfers go on
 * being added.
 */
#include "sim/trace.h"

#include <cstdio>

#include "platform/clock.h"

namespace zv::sim {

std::string describe(const TraceEntry& e) {
  // Indexed by the value of Kind, so the order must follow the enum. The first name only holds its
  // place, as control entries take the other branch.
  static const char* const kinds[] = {"ctl", "out", "in", "abort", "reset", "port-reset"};
  char head[96];
  if (e.kind == TraceEntry::Kind::Control) {
    std::snprintf(head, sizeof head, "ctl %02X %02X v=%04X i=%04X n=%u", e.setup.request_type, e.setup.request,
                  e.setup.value, e.setup.index, e.setup.length);
  } else {
    std::snprintf(head, sizeof head, "%s ep=%02X", kinds[static_cast<int>(e.kind)], e.endpoint);
  }
  std::string line = head;
  line += " moved=" + std::to_string(e.length) + " " + usb::status_name(e.status) + " [";
  // At most 32 bytes are printed; a 33rd shows only as the trailing dots. The moved count still
  // gives the full length.
  for (size_t i = 0; i < e.data.size() && i < 32; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", e.data[i]);
    line += byte;
  }
  if (e.data.size() > 32) line += " ...";
  return line + "]";
}

void RequestTrace::add(TraceEntry entry) {
  // Taken here because the entry must name the thread that made the transfer, whatever the caller
  // had filled in.
  entry.thread = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  entry.time_us = platform::now_us();  // under the lock, so that times follow the order
  entries_.push_back(std::move(entry));
}

std::vector<TraceEntry> RequestTrace::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<TraceEntry> RequestTrace::controls(std::optional<uint8_t> request) const {
  std::lock_guard lock(mutex_);
  std::vector<TraceEntry> found;
  for (const auto& e : entries_)
    if (e.kind == TraceEntry::Kind::Control && (!request || e.setup.request == *request)) found.push_back(e);
  return found;
}

// Control transfers and port resets are left out by kind, since both carry endpoint 0 without
// belonging to a pipe.
std::vector<TraceEntry> RequestTrace::on_endpoint(uint8_t endpoint) const {
  std::lock_guard lock(mutex_);
  std::vector<TraceEntry> found;
  for (const auto& e : entries_)
    if (e.kind != TraceEntry::Kind::Control && e.kind != TraceEntry::Kind::PortReset && e.endpoint == endpoint)
      found.push_back(e);
  return found;
}

uint64_t RequestTrace::bytes_in_since(int64_t since_us) const {
  std::lock_guard lock(mutex_);
  uint64_t bytes = 0;
  // The entries are in time order: the newest first, back to the first before `since_us`.
  for (auto e = entries_.rbegin(); e != entries_.rend() && e->time_us >= since_us; ++e)
    if (e->kind == TraceEntry::Kind::PipeIn) bytes += e->length;
  return bytes;
}

size_t RequestTrace::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void RequestTrace::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace zv::sim
