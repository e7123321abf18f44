// Fault injection of a simulated device: which transfers fail, stall, go unanswered, come
// short, get lost or are held. A fault counts the transfers that match it from the moment it is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace zv::sim {

enum class FaultKind : uint8_t {
  Fail,      // the transfer fails at once (a transfer error); nothing is consumed
  Stall,     // the endpoint answers STALL; nothing is consumed
  NoAnswer,  // the device never answers: the transfer waits for its timeout, abort or unplug
  Short,     // pipes: only `length` bytes move; the rest of that device transfer is lost
  Lose,      // pipes: the device transfer vanishes; the read gets the one after it
  Hold,      // the transfer waits until the device's held transfers are released, then goes
             // through as if never held (or ends on its timeout, abort or unplug)
};

constexpr uint32_t kEveryTime = std::numeric_limits<uint32_t>::max();

struct RequestFault {
  FaultKind kind = FaultKind::Fail;
  std::optional<uint8_t> request;  // only requests with this code count; any when empty
  uint32_t skip = 0;               // matching requests let through before the fault strikes
  uint32_t count = 1;              // matching requests it strikes (kEveryTime: all)
};

struct PipeFault {
  FaultKind kind = FaultKind::Fail;
  std::optional<uint8_t> endpoint;  // only transfers on this endpoint count; any pipe when empty
  uint32_t skip = 0;
  uint32_t count = 1;
  size_t length = 0;  // Short: bytes that still move
};

// Not thread-safe: the device calls it under its own lock.
class FaultPlan {
 public:
  void add(const RequestFault& fault) { requests_.push_back(fault); }
  void add(const PipeFault& fault) { pipes_.push_back(fault); }
  void clear() {
    requests_.clear();
    pipes_.clear();
  }
  // The fault that strikes this transfer, if any; every matching fault counts it.
  std::optional<RequestFault> take_request(uint8_t request);
  std::optional<PipeFault> take_pipe(uint8_t endpoint);

 private:
  std::vector<RequestFault> requests_;
  std::vector<PipeFault> pipes_;
};

}  // namespace zv::sim
