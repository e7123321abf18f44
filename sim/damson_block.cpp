/*
 * Decodes the parameter block into its fields, from which the other functions derive the raw
 * frame's line size, line count and pattern bytes.
 */
#include "sim/damson_block.h"

#include "sim/pattern.h"
#include "sim/protocol_decode.h"

namespace zv::sim {
namespace {

constexpr size_t kBlockBytes = 18;
constexpr uint32_t kLinePad = 244;

}  // namespace

std::optional<DamsonBlockFields> decode_damson_block(std::span<const uint8_t> block) {
  // The exact size keeps every fixed offset below in range, the last being bytes 16 and 17.
  if (block.size() != kBlockBytes) return std::nullopt;
  DamsonBlockFields f;
  for (size_t i = 0; i < f.gain.size(); ++i) f.gain[i] = static_cast<uint16_t>(read_be(&block[2 * i], 2));
  for (size_t i = 0; i < f.timing.size(); ++i) f.timing[i] = block[8 + i];
  f.last_line = static_cast<uint16_t>(read_be(&block[12], 2));
  f.last_column = static_cast<uint16_t>(read_be(&block[14], 2));
  f.readout_end = static_cast<uint16_t>(read_be(&block[16], 2));
  return f;
}

// A last_column of 1279 gives 1280 + 244 = 1524.
uint32_t damson_line_bytes(const DamsonBlockFields& f) { return uint32_t{f.last_column} + 1 + kLinePad; }

uint32_t damson_lines(const DamsonBlockFields& f) { return uint32_t{f.readout_end} + 1; }

std::vector<uint8_t> damson_frame_bytes(const DamsonBlockFields& f, uint64_t n) {
  const uint32_t width = damson_line_bytes(f), lines = damson_lines(f);
  // Multiplied as size_t, since the largest fields give 65780 x 65536 bytes, more than 32 bits
  // hold.
  std::vector<uint8_t> bytes(size_t{width} * lines);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < width; ++x) bytes[size_t{y} * width + x] = pattern8(x, y, n);
  return bytes;
}

}  // namespace zv::sim
