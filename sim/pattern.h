// The test pattern of simulated frames. Every pixel encodes its position and its frame number,
// so an end-to-end test can check each pixel after the library's pipeline:
//
//   16-bit pixels: P16(x, y, n) = (((y & 0xFF) << 8) | (x & 0xFF)) ^ ((n * 0x9E37) & 0xFFFF)
//    8-bit pixels: P8(x, y, n)  = (x + 3 * y + 29 * n) & 0xFF
//
// x is the column and y the row as the sensor sends them (0-based), n the frame number the
// stream engine gives the frame (0 for its first frame).
#pragma once

#include <cstdint>

namespace zv::sim {

constexpr uint16_t pattern16(uint32_t x, uint32_t y, uint64_t frame) {
  return static_cast<uint16_t>((((y & 0xFFu) << 8) | (x & 0xFFu)) ^ ((frame * 0x9E37u) & 0xFFFFu));
}

constexpr uint8_t pattern8(uint32_t x, uint32_t y, uint64_t frame) {
  return static_cast<uint8_t>((x + 3u * y + 29u * frame) & 0xFFu);
}

}  // namespace zv::sim
