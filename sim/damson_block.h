// The guide camera's 18-byte parameter block (request 0x13) as the camera reads it, and the raw
// frame it sends after request 0x12: one byte a pixel, each line 244 bytes past the image width,
// 26 lines past the image's last whole group of four. Written from the wire layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv::sim {

struct DamsonBlockFields {
  std::array<uint16_t, 4> gain{};
  std::array<uint8_t, 4> timing{};  // bytes 8..11
  uint16_t last_line = 0;           // lines - 1
  uint16_t last_column = 0;         // width - 1
  uint16_t readout_end = 0;         // the last line read out
};
// Empty unless the block is 18 bytes. Multi-byte fields are most significant byte first.
std::optional<DamsonBlockFields> decode_damson_block(std::span<const uint8_t> block);

// The raw frame of a block: (width + 244) x (readout_end + 1) bytes, pattern8 of frame `n`.
uint32_t damson_line_bytes(const DamsonBlockFields& f);
uint32_t damson_lines(const DamsonBlockFields& f);
std::vector<uint8_t> damson_frame_bytes(const DamsonBlockFields& f, uint64_t n);

}  // namespace zv::sim
