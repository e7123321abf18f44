/*
 * Zeroes a band of rows or columns in place, counting a pixel in whole bytes and clipping the band
 * to the frame and its buffer; an empty band writes nothing.
 */
#include "image/blank_ops.h"

#include <algorithm>
#include <cstring>

namespace zv::image {
namespace {

size_t blank_pixel_bytes(const FrameView& frame) { return size_t{(frame.bits + 7) / 8} * frame.channels; }

}  // namespace

void blank_rows(const FrameView& frame, uint32_t first, uint32_t count) {
  const size_t row = size_t{frame.width} * blank_pixel_bytes(frame);
  if (frame.data == nullptr || row == 0 || first >= frame.height) return;
  // Summed in 64 bits, so a count near the 32-bit limit is clipped to the height instead of
  // wrapping.
  const uint64_t end_row = std::min<uint64_t>(uint64_t{first} + count, frame.height);
  const uint64_t begin = std::min<uint64_t>(first * row, frame.bytes);
  const uint64_t end = std::min<uint64_t>(end_row * row, frame.bytes);
  if (end > begin) std::memset(frame.data + begin, 0, static_cast<size_t>(end - begin));
}

void blank_columns(const FrameView& frame, uint32_t first, uint32_t count) {
  const size_t pixel = blank_pixel_bytes(frame);
  const size_t row = size_t{frame.width} * pixel;
  if (frame.data == nullptr || row == 0 || first >= frame.width) return;
  const size_t from = size_t{first} * pixel;
  const size_t length = static_cast<size_t>(std::min<uint64_t>(uint64_t{first} + count, frame.width) - first) * pixel;
  // Stops at the first row whose band would run past the buffer, whereas blank_rows zeroes as far
  // as the bytes reach.
  for (size_t r = 0; r < frame.height && r * row + from + length <= frame.bytes; ++r)
    std::memset(frame.data + r * row + from, 0, length);
}

}  // namespace zv::image
