// The control requests a simulated camera saw, as the test module reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

struct WireRequest {
  int64_t time_us = 0;  // library clock
  bool in = false;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  std::vector<uint8_t> data;
};

// Parses the module's trace text, one request per line.
std::vector<WireRequest> parse_wire_trace(const std::string& text);

// The requests of one code, in order.
std::vector<WireRequest> requests_of(const std::vector<WireRequest>& trace, uint8_t request);

// The position of the first OUT request of the code with this data at or after `from`.
std::optional<size_t> find_out(const std::vector<WireRequest>& trace, uint8_t request,
                               const std::vector<uint8_t>& data, size_t from = 0);

}  // namespace zv::test
