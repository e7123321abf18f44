#include "image/region_cut.h"

#include "image/image_ops.h"
#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr const char* kCutLogFile = "ZORVEXIMGPROCESS";

template <class Map>
void each_row(const uint8_t* src, uint64_t src_stride, uint8_t* dst, uint64_t dst_stride, uint32_t rows,
              uint32_t samples, Map map) {
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + r * src_stride;
    uint8_t* out = dst + r * dst_stride;
    pixel::blocked(samples, [=](size_t i) ZV_INLINE { map(in, out, i); });
  }
}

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
      each_row(src, src_stride, out.data(), dst_stride, h, w, [](const uint8_t* in, uint8_t* o, size_t i) ZV_INLINE {
        const uint16_t v = pixel::load16(in + 2 * i);
        pixel::store16(o + 2 * i, static_cast<uint16_t>(v << 8 | v >> 8));
      });
      break;
    case SampleMap::HighOfSwapped:
      each_row(src, src_stride, out.data(), dst_stride, h, w,
               [](const uint8_t* in, uint8_t* o, size_t i) ZV_INLINE { o[i] = in[2 * i]; });
      break;
    case SampleMap::HighOfHost:
      each_row(src, src_stride, out.data(), dst_stride, h, w, [](const uint8_t* in, uint8_t* o, size_t i) ZV_INLINE {
        o[i] = static_cast<uint8_t>(pixel::load16(in + 2 * i) >> 8);
      });
      break;
    case SampleMap::Copy:
      break;
  }
  return 0;
}

}  // namespace zv
