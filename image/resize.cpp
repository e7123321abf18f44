// Bilinear shrink of a frame, each interleaved channel on its own.
#include <cmath>
#include <vector>

#include "image/image_ops.h"
#include "image/sample.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// Where output position i falls in the source along one axis: the two samples around it and the
// weight of the second.
struct Tap {
  size_t first;
  size_t second;
  double weight;
};

// A one-sample destination maps to position 0 instead of dividing by zero.
Tap tap_at(uint32_t i, uint32_t src_size, uint32_t dst_size) {
  const double pos = dst_size > 1 ? double(i) * double(src_size - 1) / double(dst_size - 1) : 0.0;
  const auto first = static_cast<size_t>(std::floor(pos));
  const size_t second = first + 1 > src_size - 1 ? first : first + 1;
  return {first, second, pos - double(first)};
}

template <unsigned Bytes>
void resize_frame(const uint8_t* src, uint32_t channels, uint32_t srcwidth, uint32_t srcheight, uint8_t* dst,
                  uint32_t dstwidth, uint32_t dstheight) {
  std::vector<Tap> columns(dstwidth);
  for (uint32_t j = 0; j < dstwidth; ++j) columns[j] = tap_at(j, srcwidth, dstwidth);
  const size_t src_row = size_t{srcwidth} * channels;
  for (uint32_t i = 0; i < dstheight; ++i) {
    const Tap r = tap_at(i, srcheight, dstheight);
    const double fy = r.weight;
    for (uint32_t j = 0; j < dstwidth; ++j) {
      const Tap& c = columns[j];
      const double fx = c.weight;
      for (uint32_t ch = 0; ch < channels; ++ch) {
        auto s = [&](size_t y, size_t x) { return double(pixel::load_sample<Bytes>(src, y * src_row + x * channels + ch)); };
        const double value = s(r.first, c.first) * (1 - fx) * (1 - fy) + s(r.first, c.second) * fx * (1 - fy) +
                             s(r.second, c.first) * (1 - fx) * fy + s(r.second, c.second) * fx * fy;
        pixel::store_sample<Bytes>(dst, (size_t{i} * dstwidth + j) * channels + ch, static_cast<uint32_t>(value));
      }
    }
  }
}

}  // namespace

int32_t ZORImgResize(image::ConstFrameView from, image::FrameView to) {
  const uint8_t* src = from.data;
  uint8_t* dst = to.data;
  const uint32_t bits = from.bits, channels = from.channels;
  const uint32_t srcwidth = from.width, srcheight = from.height, dstwidth = to.width, dstheight = to.height;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORBASE|ZORImgResize|bits %u channels %u source %ux%u destination %ux%u", bits,
                    channels, srcwidth, srcheight, dstwidth, dstheight);
  if (src == nullptr || dst == nullptr) return -1;
  if (to.bits != bits || to.channels != channels) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORBASE|ZORImgResize|destination of %u bits %u channels refused", to.bits,
                      to.channels);
    return -1;
  }
  if (dstwidth > srcwidth || dstheight > srcheight) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ZORImgResize|ZORImgResize can not zoom out the image");
    return -1;
  }
  if (dstheight == 0 || dstwidth == 0 || (bits != 8 && bits != 16)) return 0;
  const unsigned bytes = bits / 8;
  if (!pixel::buffer_fits("ZORBASE", "ZORImgResize", "source", src, from.bytes,
                          pixel::frame_bytes(srcwidth, srcheight, uint64_t{bytes} * channels)) ||
      !pixel::buffer_fits("ZORBASE", "ZORImgResize", "destination", dst, to.bytes,
                          pixel::frame_bytes(dstwidth, dstheight, uint64_t{bytes} * channels)))
    return -1;
  if (bytes == 1)
    resize_frame<1>(src, channels, srcwidth, srcheight, dst, dstwidth, dstheight);
  else
    resize_frame<2>(src, channels, srcwidth, srcheight, dst, dstwidth, dstheight);
  return 0;
}

}  // namespace zv
