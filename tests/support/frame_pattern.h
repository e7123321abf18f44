// A deterministic frame content that encodes the frame number and every byte's position, so a
// shifted, torn or mixed frame never passes for the right one.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::test {

inline std::vector<uint8_t> FramePattern(uint32_t frame, size_t bytes) {
  std::vector<uint8_t> image(bytes);
  for (size_t i = 0; i < bytes; ++i)
    image[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 8) ^ (i >> 16) ^ (frame * 197u + 1));
  return image;
}

}  // namespace zv::test
