// Building blocks of the whole-frame pixel loops: unaligned 16-bit sample access, the blocked loop
// that lets the compiler vectorise at -O2, and the buffer-size checks done before any copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "image/frame_view.h"

// Forces a small pixel body (a function or a lambda) into its loop, so that the loop can vectorise.
#define ZV_INLINE __attribute__((always_inline))

namespace zv::pixel {

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// Elements per block of blocked(): a multiple of every vector width in use, small enough for a tail
// loop to cost nothing on a frame.
constexpr size_t kBlock = 64;

// Calls body(i) for i = 0 .. n - 1 in increasing order. GCC at -O2 vectorises only loops whose trip
// count is a known multiple of the vector width, so the work goes in fixed blocks plus a scalar tail.
// The iterations of a block are declared independent, so no iteration may read what an earlier one
// wrote; a body working in place keeps to that by reading at or ahead of the position it writes.
template <class Body>
inline ZV_INLINE void blocked(size_t n, Body&& body) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
// GCC needs the hint to vectorise the block; clang vectorises it unasked, and a hint it cannot
// honour (under the sanitizers, say) is a warning, so it gets none.
#if !defined(__clang__)
#pragma GCC ivdep
#endif
    for (size_t j = 0; j < kBlock; ++j) body(i + j);
  }
  for (; i < n; ++i) body(i);
}

// Bytes of a packed frame, in 64 bits so that no product of two application values wraps.
inline uint64_t frame_bytes(uint64_t width, uint64_t height, uint64_t bytes_per_sample) {
  return width * height * bytes_per_sample;
}

// True when a caller's buffer is present and holds at least `need` bytes; otherwise logs why the
// operation refuses the frame. A buffer of zero bytes may be null.
bool buffer_fits(const char* file, const char* function, const char* what, const void* buffer, size_t have,
                 uint64_t need);

// True when a frame's sample depth is the one the operation works on; otherwise logs the refusal.
bool has_depth(const char* file, const char* function, uint32_t bits, uint32_t want);

// The samples of a 16-bit frame whose buffer holds them all; nothing (logged) otherwise.
std::optional<uint64_t> samples16(const char* function, image::ConstFrameView frame);

// True when [a, a + a_bytes) and [b, b + b_bytes) share a byte.
inline bool overlaps(const void* a, size_t a_bytes, const void* b, size_t b_bytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a);
  const auto pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_bytes && pb < pa + a_bytes;
}

}  // namespace zv::pixel
