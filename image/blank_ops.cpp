#include "image/blank_ops.h"

#include <algorithm>
#include <cstring>

#include "image/pixel_loop.h"

namespace zv {
namespace {

constexpr const char* kBlankLogClass = "ZORBASE";

uint64_t pixel_bytes(const image::FrameView& f) { return uint64_t{(f.bits + 7) / 8} * f.channels; }

// The frame's bytes fit its buffer (logged when not).
bool frame_fits(const image::FrameView& f, const char* function) {
  const uint64_t need = uint64_t{f.width} * f.height * pixel_bytes(f);
  return pixel::buffer_fits(kBlankLogClass, function, "frame", f.data, f.bytes, need);
}

// The part of [first, first + count) below `limit`, as a count (no sum formed that could wrap).
uint32_t clipped(uint32_t first, uint32_t count, uint32_t limit) {
  return first >= limit ? 0 : std::min(count, limit - first);
}

}  // namespace

int32_t blank_columns(image::FrameView frame, uint32_t first, uint32_t count) {
  if (!frame_fits(frame, "blank_columns")) return -1;
  const uint32_t n = clipped(first, count, frame.width);
  if (n == 0) return 0;
  const uint64_t pixel = pixel_bytes(frame);
  const uint64_t stride = uint64_t{frame.width} * pixel;
  uint8_t* at = frame.data + first * pixel;
  for (uint32_t row = 0; row < frame.height; ++row, at += stride) std::memset(at, 0, n * pixel);
  return 0;
}

int32_t blank_rows(image::FrameView frame, uint32_t first, uint32_t count) {
  if (!frame_fits(frame, "blank_rows")) return -1;
  const uint32_t n = clipped(first, count, frame.height);
  if (n == 0) return 0;
  const uint64_t stride = uint64_t{frame.width} * pixel_bytes(frame);
  std::memset(frame.data + first * stride, 0, n * stride);
  return 0;
}

}  // namespace zv
