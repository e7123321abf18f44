// A frame in a caller's buffer, named field by field, so that an image operation cannot be handed
// width for height or x for y by position:
//
//   zv::ZORVEXImageROI({.data = raw, .bytes = n, .width = w, .height = h, .bits = 16},
//                      {.x = 8, .y = 4, .width = 64, .height = 32}, roi);
//
// Rows are packed: a row is width * bits * channels / 8 bytes. `bytes` is what the buffer holds,
// which an operation checks before it reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace zv::image {

template <class Byte>
struct BasicFrameView {
  Byte* data = nullptr;
  size_t bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 8;  // per sample of one channel
  uint32_t channels = 1;

  // A writable frame may be read.
  operator BasicFrameView<const Byte>() const requires(!std::is_const_v<Byte>) {
    return {data, bytes, width, height, bits, channels};
  }
  // The buffer as a byte span.
  std::span<Byte> span() const { return {data, bytes}; }
};

using FrameView = BasicFrameView<uint8_t>;
using ConstFrameView = BasicFrameView<const uint8_t>;

// A rectangle of a frame, in pixels.
struct Region {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Region&) const = default;
};

// Bins along each axis.
struct Bins {
  uint32_t x = 1;
  uint32_t y = 1;
  bool operator==(const Bins&) const = default;
};

// A caller's output buffer whose shape the operation defines.
using Bytes = std::span<uint8_t>;

}  // namespace zv::image
