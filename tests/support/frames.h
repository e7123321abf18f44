// Small frames for the pixel-operation tests: byte buffers built from sample lists or from a
// seeded generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "image/frame_view.h"
#include "image/isa_dispatch.h"

namespace zv::test {

using Bytes = std::vector<uint8_t>;

struct Shape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 8;
  uint32_t channels = 1;
};

// A test buffer seen as a frame of `shape`; `bytes` may claim less than the buffer holds.
inline zv::image::FrameView view(Bytes& b, Shape shape, size_t bytes = SIZE_MAX) {
  return {b.data(), std::min(bytes, b.size()), shape.width, shape.height, shape.bits, shape.channels};
}
inline zv::image::ConstFrameView view(const Bytes& b, Shape shape, size_t bytes = SIZE_MAX) {
  return {b.data(), std::min(bytes, b.size()), shape.width, shape.height, shape.bits, shape.channels};
}
// The first `bytes` bytes of a test buffer as an output span.
inline zv::image::Bytes out(Bytes& b, size_t bytes = SIZE_MAX) { return {b.data(), std::min(bytes, b.size())}; }

// Little-endian bytes of 16-bit samples.
inline Bytes le16(const std::vector<uint16_t>& samples) {
  Bytes out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

inline std::vector<uint16_t> samples16(const Bytes& bytes) {
  std::vector<uint16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Samples of `bits` bits (8 or 16) as stored: one or two bytes each.
inline Bytes from_samples(const std::vector<uint16_t>& samples, unsigned bits) {
  if (bits == 16) return le16(samples);
  return Bytes(samples.begin(), samples.end());
}

inline Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Runs check() with the AVX-512 and the AVX2 kernels (where the processor has them) and with the
// baseline ones.
template <class Check>
void for_each_instruction_set(Check&& check) {
  struct Set {
    bool avx2, avx512;
    const char* name;
  };
  for (const Set set : {Set{true, true, "avx512 where present"}, Set{true, false, "avx2 where present"},
                        Set{false, false, "baseline"}}) {
    zv::pixel::allow_avx2(set.avx2);
    zv::pixel::allow_avx512(set.avx512);
    check(set.name);
  }
  zv::pixel::allow_avx2(true);
  zv::pixel::allow_avx512(true);
}

}  // namespace zv::test
