#include "image/region_cut.h"

#include "image/image_ops.h"
#include "image/isa_dispatch.h"
#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr const char* kCutLogFile = "ZORVEXIMGPROCESS";

// A region of a frame larger than the cache is read from memory a row at a time, each row a short
// run the hardware's prefetcher barely starts on: the rows ahead are asked for while this one is
// mapped.
constexpr uint64_t kRowsAhead = 2;
constexpr uint64_t kLine = 64;
inline ZV_INLINE void prefetch_row(const uint8_t* row, uint64_t bytes) {
  for (uint64_t at = 0; at < bytes; at += kLine) __builtin_prefetch(row + at);
}

// The rows of 16-bit samples, each sample mapped: a kernel, so the map is built for AVX2 too,
// which the narrowing and the byte swap take at twice the baseline's width.
template <SampleMap kMap>
struct CutRows {
  static ZV_INLINE void run(const uint8_t* src, uint64_t src_stride, uint8_t* dst, uint64_t dst_stride, uint32_t rows,
                            uint32_t samples) {
    for (uint64_t r = 0; r < rows; ++r) {
      const uint8_t* in = src + r * src_stride;
      uint8_t* out = dst + r * dst_stride;
      if (r + kRowsAhead < rows) prefetch_row(in + kRowsAhead * src_stride, uint64_t{samples} * 2);
      pixel::blocked(samples, [=](size_t i) ZV_INLINE {
        const uint16_t v = pixel::load16(in + 2 * i);
        if constexpr (kMap == SampleMap::Swap) {
          pixel::store16(out + 2 * i, static_cast<uint16_t>(v << 8 | v >> 8));
        } else if constexpr (kMap == SampleMap::HighOfSwapped) {
          // The first byte, as the low one of a host-order (little-endian) load: a byte picked
          // every other one does not vectorise, a narrowed sample does.
          out[i] = static_cast<uint8_t>(v);
        } else {
          out[i] = static_cast<uint8_t>(v >> 8);
        }
      });
    }
  }
};

}  // namespace

int32_t cut_region(image::ConstFrameView frame, image::Region region, SampleMap map, image::Bytes out) {
  if (map == SampleMap::Copy) return ZORVEXImageROI(frame, region, out);
  const uint32_t x = region.x, y = region.y, w = region.width, h = region.height;
  if (frame.data == nullptr || out.data() == nullptr || frame.bits != 16 || frame.channels != 1) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|cut_region|no 16-bit frame to cut", kCutLogFile);
    return -1;
  }
  // Compared without forming x + w, which wraps for values from the application.
  if (x > frame.width || w > frame.width - x || y > frame.height || h > frame.height - y) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|cut_region|region %u %u %u %u outside %u x %u", kCutLogFile, x, y, w, h,
                      frame.width, frame.height);
    return -1;
  }
  if (w == 0 || h == 0) return 0;
  const uint64_t src_stride = uint64_t{frame.width} * 2;
  const uint64_t src_need = (uint64_t{y} + h - 1) * src_stride + (uint64_t{x} + w) * 2;
  const uint64_t out_bytes_per_sample = map == SampleMap::Swap ? 2 : 1;
  const uint64_t dst_stride = uint64_t{w} * out_bytes_per_sample;
  if (!pixel::buffer_fits(kCutLogFile, "cut_region", "source", frame.data, frame.bytes, src_need) ||
      !pixel::buffer_fits(kCutLogFile, "cut_region", "destination", out.data(), out.size(), dst_stride * h))
    return -1;
  const uint8_t* src = frame.data + y * src_stride + uint64_t{x} * 2;
  switch (map) {
    case SampleMap::Swap:
      pixel::run_kernel<CutRows<SampleMap::Swap>>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::HighOfSwapped:
      pixel::run_kernel<CutRows<SampleMap::HighOfSwapped>>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::HighOfHost:
      pixel::run_kernel<CutRows<SampleMap::HighOfHost>>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::Copy:
      break;
  }
  return 0;
}

}  // namespace zv
