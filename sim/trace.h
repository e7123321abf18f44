// The request trace of a simulated device: every transfer that reached it, in the order it was
// handled, with the library-clock time and the thread that made it, so tests can assert the
// exact order and bytes of the traffic on the wire.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/usb_backend.h"

namespace zv::sim {

struct TraceEntry {
  enum class Kind : uint8_t { Control, PipeOut, PipeIn, PipeAbort, PipeReset, PortReset };
  Kind kind = Kind::Control;
  int64_t time_us = 0;  // library clock (platform/clock.h)
  std::thread::id thread;
  uint8_t endpoint = 0;        // 0 for control transfers and port resets
  usb::ControlSetup setup{};   // control transfers only
  std::vector<uint8_t> data;   // OUT: bytes sent; IN: bytes answered (not kept for bulk IN)
  size_t length = 0;           // bytes moved
  usb::Status status = usb::Status::Ok;

  bool is_request(uint8_t code) const { return kind == Kind::Control && setup.request == code; }
};

// One line for failure messages: "ctl C0 CA v=0010 i=0010 n=16 ok [..]".
std::string describe(const TraceEntry& entry);

class RequestTrace {
 public:
  // Stamps the entry with the library clock and the calling thread.
  void add(TraceEntry entry);
  std::vector<TraceEntry> entries() const;
  // Control transfers, optionally only those of one request code.
  std::vector<TraceEntry> controls(std::optional<uint8_t> request = std::nullopt) const;
  // Transfers on one endpoint (aborts and resets of it included).
  std::vector<TraceEntry> on_endpoint(uint8_t endpoint) const;
  // Bytes the device sent the host on its bulk-in pipes from `since_us` (library clock) on: a count
  // a test may poll while frames stream, without copying the trace.
  uint64_t bytes_in_since(int64_t since_us) const;
  size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<TraceEntry> entries_;
};

}  // namespace zv::sim
