// The OUT control requests a simulated device received, in order, as values tests compare.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/sim_device.h"
#include "sim/trace.h"

namespace zv::test {

// One OUT request as it reached the camera: code, wValue, wIndex and data.
struct Out {
  uint8_t request;
  uint16_t value, index;
  std::vector<uint8_t> data;
  bool operator==(const Out&) const = default;
};

inline std::vector<Out> outs(const sim::SimDevice& device) {
  std::vector<Out> list;
  for (const sim::TraceEntry& e : device.trace().controls())
    if (!e.setup.is_in()) list.push_back({e.setup.request, e.setup.value, e.setup.index, e.data});
  return list;
}

inline void PrintTo(const Out& o, std::ostream* os) {
  *os << std::hex << "req " << int(o.request) << " v " << o.value << " i " << o.index << " [";
  for (uint8_t b : o.data) *os << int(b) << " ";
  *os << "]";
}

}  // namespace zv::test
