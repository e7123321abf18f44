// What the host must find in its buffer after a binned exposure, worked out here from what the
// simulated camera sends and what software binning does, not from the library's code.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zv::test {

// The simulated sensor's 16-bit test pattern at column x, row y of frame n.
constexpr uint16_t sensor_pattern(uint32_t x, uint32_t y, uint64_t n) {
  return static_cast<uint16_t>((((y & 0xFFu) << 8) | (x & 0xFFu)) ^ ((n * 0x9E37u) & 0xFFFFu));
}

// Software binning: output sample (c, r) is the sum of the bin x bin sensor samples of rows
// r*bin .. r*bin + bin - 1 and columns c*bin .. c*bin + bin - 1, added one by one and held at
// 65535. The sensor is read from its origin.
constexpr uint16_t binned_pattern(uint32_t c, uint32_t r, uint32_t bin, uint64_t n) {
  uint32_t sum = 0;
  for (uint32_t y = r * bin; y < r * bin + bin; ++y)
    for (uint32_t x = c * bin; x < c * bin + bin; ++x) sum = std::min<uint32_t>(sum + sensor_pattern(x, y, n), 65535);
  return static_cast<uint16_t>(sum);
}

}  // namespace zv::test
