// Region of interest and vertical flip: row copies over packed frames.
#include <algorithm>

#include "image/image_ops.h"
#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr const char* kFile = "ZORBASE";

void log_missing_buffer(const char* function) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|%s|No allocated the src or dist memory!!!", function);
}

// Exchanges two rows that do not overlap, through a small stack buffer: no allocation per call.
void swap_rows(uint8_t* a, uint8_t* b, size_t bytes) {
  uint8_t scratch[4096];
  // Works in chunks of at most 4096 bytes: a row of 10000 bytes is exchanged as 4096, 4096 and
  // 1808.
  for (size_t done = 0; done < bytes; done += sizeof scratch) {
    const size_t n = std::min(sizeof scratch, bytes - done);
    // The chunk of a is saved first because the next copy overwrites it.
    std::memcpy(scratch, a + done, n);
    std::memcpy(a + done, b + done, n);
    std::memcpy(b + done, scratch, n);
  }
}

}  // namespace

int32_t ZORVEXImageROI(image::ConstFrameView frame, image::Region region, image::Bytes out) {
  const uint8_t* src = frame.data;
  const size_t src_bytes = frame.bytes;
  // bits is per pixel here, not per sample: 8 bits in 3 channels gives 24, so the offsets below
  // step over whole pixels.
  const uint32_t width = frame.width, height = frame.height, bits = frame.bits * frame.channels;
  const uint32_t x = region.x, y = region.y, w = region.width, h = region.height;
  uint8_t* dst = out.data();
  const size_t dst_bytes = out.size();
  // Null is refused even for an empty region, although buffer_fits would accept it when no bytes
  // are needed.
  if (src == nullptr || dst == nullptr) {
    log_missing_buffer("ZORVEXImageROI");
    return -1;
  }
  // Compared without forming x + w, which wraps for values from the application.
  if (x > width || w > width - x || y > height || h > height - y) {
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX|ZORBASE|ZORVEXImageROI|roixstart = %d + roixsize = %d > chipoutputsizex = %d || "
                      "roiystart = %d + roiysize = %d > chipoutputsizey = %d",
                      static_cast<int>(x), static_cast<int>(w), static_cast<int>(width), static_cast<int>(y),
                      static_cast<int>(h), static_cast<int>(height));
    return -1;
  }
  // The range check has already forced x and y to 0 here, since w == width passes only with x ==
  // 0. The rows are contiguous on both sides, so one copy does the work.
  if (w == width && h == height) {
    const uint64_t bytes = uint64_t{width} * height * bits / 8;
    if (!pixel::buffer_fits(kFile, "ZORVEXImageROI", "source", src, src_bytes, bytes) ||
        !pixel::buffer_fits(kFile, "ZORVEXImageROI", "destination", dst, dst_bytes, bytes))
      return -1;
    std::memcpy(dst, src, bytes);
    return 0;
  }
  // Must come before src_need, where y + h - 1 would wrap with y and h both 0.
  if (h == 0) return 0;
  const uint64_t src_stride = uint64_t{width} * bits / 8;
  const uint64_t row_bytes = uint64_t{w} * bits / 8;
  const uint64_t x_offset = uint64_t{x} * bits / 8;
  // Counts up to the last byte read, not to the end of the last row. With width 100, 16 bits and a
  // region of 30 x 40 at (10, 20), it is 59 * 200 + 20 + 60 = 11880 bytes.
  const uint64_t src_need = (uint64_t{y} + h - 1) * src_stride + x_offset + row_bytes;
  if (!pixel::buffer_fits(kFile, "ZORVEXImageROI", "source", src, src_bytes, src_need) ||
      !pixel::buffer_fits(kFile, "ZORVEXImageROI", "destination", dst, dst_bytes, row_bytes * h))
    return -1;
  // Closes the gaps between region rows, as the destination stride is row_bytes. The two buffers
  // must not overlap, because memcpy requires it.
  for (uint64_t r = 0; r < h; ++r) std::memcpy(dst + r * row_bytes, src + (y + r) * src_stride + x_offset, row_bytes);
  return 0;
}

int32_t ZORVEXFlip(image::ConstFrameView frame, image::Bytes out, int32_t mode) {
  const uint8_t* src = frame.data;
  const size_t src_bytes = frame.bytes;
  const uint32_t height = frame.height;
  uint8_t* dst = out.data();
  const size_t dst_bytes = out.size();
  if (src == nullptr || dst == nullptr) {
    log_missing_buffer("ZORVEXFlip");
    return -1;
  }
  if (mode != 0) return -1;
  // The copying loop below would overwrite rows it has yet to read if both buffers were the same,
  // so this case goes to the overload that swaps rows.
  if (src == dst) return ZORVEXFlip({dst, dst_bytes, frame.width, height, frame.bits, frame.channels}, mode);
  const uint64_t row_bytes = uint64_t{frame.width} * frame.bits / 8 * frame.channels;
  const uint64_t bytes = row_bytes * height;
  if (!pixel::buffer_fits(kFile, "ZORVEXFlip", "source", src, src_bytes, bytes) ||
      !pixel::buffer_fits(kFile, "ZORVEXFlip", "destination", dst, dst_bytes, bytes))
    return -1;
  // The source is read in ascending order, which the hardware prefetcher follows best.
  for (uint64_t r = 0; r < height; ++r) std::memcpy(dst + (height - 1 - r) * row_bytes, src + r * row_bytes, row_bytes);
  return 0;
}

int32_t ZORVEXFlip(image::FrameView frame, int32_t mode) {
  uint8_t* buffer = frame.data;
  const uint32_t height = frame.height;
  if (buffer == nullptr) {
    log_missing_buffer("ZORVEXFlip");
    return -1;
  }
  if (mode != 0) return -1;
  const uint64_t row_bytes = uint64_t{frame.width} * frame.bits / 8 * frame.channels;
  if (!pixel::buffer_fits(kFile, "ZORVEXFlip", "frame", buffer, frame.bytes, row_bytes * height)) return -1;
  // Stops at half the height, as going on would swap the rows back. With 5 rows, 0 and 4 then 1
  // and 3 change places and row 2 stays, so swap_rows never gets the same row twice.
  for (uint64_t r = 0; r < height / 2; ++r)
    swap_rows(buffer + r * row_bytes, buffer + (height - 1 - r) * row_bytes, row_bytes);
  return 0;
}

}  // namespace zv
