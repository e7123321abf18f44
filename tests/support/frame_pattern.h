// The image bytes a simulated camera sends for frame n (sim/pattern.h), built pixel by pixel
// from the documented formula, for byte-exact checks after the library's stream path.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/pattern.h"
#include "sim/stream_engine.h"

namespace zv::test {

inline std::vector<uint8_t> PatternImage(const sim::FrameFormat& f, uint64_t n) {
  std::vector<uint8_t> bytes;
  bytes.reserve(f.image_bytes());
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      if (f.bytes_per_pixel == 1) {
        bytes.push_back(sim::pattern8(x, y, n));
        continue;
      }
      const uint16_t v = sim::pattern16(x, y, n);
      const auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
      bytes.push_back(f.big_endian ? hi : lo);
      bytes.push_back(f.big_endian ? lo : hi);
    }
  return bytes;
}

// Whether bytes can begin frame n: a cheap test of the first pixel before a whole comparison.
inline bool StartsLikeFrame(const sim::FrameFormat& f, const uint8_t* bytes, uint64_t n) {
  if (f.bytes_per_pixel == 1) return bytes[0] == sim::pattern8(0, 0, n);
  const uint16_t v = sim::pattern16(0, 0, n);
  const auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
  return bytes[0] == (f.big_endian ? hi : lo) && bytes[1] == (f.big_endian ? lo : hi);
}

// What the stream reader delivers for frame n of a camera with this framing: the image, with
// the end block in place of its last bytes where the camera sends it there, padded as sent.
inline std::vector<uint8_t> DeliveredImage(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n) {
  std::vector<uint8_t> image = PatternImage(f, n);
  if (framing.end_block_over_image)
    std::copy(framing.end_block.begin(), framing.end_block.end(), image.end() - framing.end_block.size());
  if (framing.pad_to) image.resize((image.size() + framing.pad_to - 1) / framing.pad_to * framing.pad_to, 0);
  return image;
}

}  // namespace zv::test
