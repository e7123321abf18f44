// One pixel sample of 1 or 2 bytes (8 or 16 bits, little-endian) at index i of a packed buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_loop.h"

namespace zv::pixel {

template <unsigned Bytes>
inline uint32_t load_sample(const uint8_t* p, size_t i) {
  if constexpr (Bytes == 1)
    return p[i];
  else
    return load16(p + 2 * i);
}

template <unsigned Bytes>
inline void store_sample(uint8_t* p, size_t i, uint32_t v) {
  if constexpr (Bytes == 1)
    p[i] = static_cast<uint8_t>(v);
  else
    store16(p + 2 * i, static_cast<uint16_t>(v));
}

template <unsigned Bytes>
constexpr uint32_t kSampleMax = Bytes == 1 ? 0xFFu : 0xFFFFu;

}  // namespace zv::pixel
