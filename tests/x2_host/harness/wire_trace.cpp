/*
 * Turns trace text into request records and searches them in the order the lines came. Malformed
 * lines are dropped, so positions count parsed requests and not lines of text.
 */
#include "wire_trace.h"

#include <sstream>

namespace zv::test {

std::vector<WireRequest> parse_wire_trace(const std::string& text) {
  std::vector<WireRequest> trace;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    WireRequest r;
    std::string direction;
    unsigned request = 0, value = 0, index = 0;
    // The time is decimal and the rest hex: "1500 OUT B3 0000 0001 0A 1F" gives request 0xB3,
    // index 1 and data {0x0A, 0x1F}.
    fields >> std::dec >> r.time_us >> direction >> std::hex >> request >> value >> index;
    if (!fields) continue;
    r.in = direction == "IN";
    r.request = static_cast<uint8_t>(request);
    r.value = static_cast<uint16_t>(value);
    r.index = static_cast<uint16_t>(index);
    // Read through an unsigned, because extracting into a uint8_t would take one character instead
    // of a hex number.
    for (unsigned byte = 0; fields >> byte;) r.data.push_back(static_cast<uint8_t>(byte));
    trace.push_back(std::move(r));
  }
  return trace;
}

std::vector<WireRequest> requests_of(const std::vector<WireRequest>& trace, uint8_t request) {
  std::vector<WireRequest> out;
  for (const WireRequest& r : trace)
    if (r.request == request) out.push_back(r);
  return out;
}

std::optional<size_t> find_out(const std::vector<WireRequest>& trace, uint8_t request,
                               const std::vector<uint8_t>& data, size_t from) {
  for (size_t i = from; i < trace.size(); ++i)
    if (!trace[i].in && trace[i].request == request && trace[i].data == data) return i;
  return std::nullopt;
}

}  // namespace zv::test
