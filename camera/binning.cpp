// Software binning: sums of xbin x ybin blocks, saturated at the sample's largest value.
#include <algorithm>

#include "camera/image_ops.h"
#include "camera/sample.h"
#include "zorvex.h"

namespace zv {
namespace {

using pixel::load_sample;

// Output samples summed at a time, in a stack accumulator: no allocation per frame or row.
constexpr size_t kChunk = 512;

// Sum of the xbin samples of one row that feed output column k. XBin > 0 fixes the bin at compile
// time so that the loop vectorises; 0 takes any bin, held to `max` so that the sum cannot wrap.
template <unsigned Bytes, unsigned XBin>
inline uint32_t row_run_sum(const uint8_t* row, size_t k, uint32_t xbin) {
  if constexpr (XBin > 0) {
    uint32_t s = 0;
    for (unsigned i = 0; i < XBin; ++i) s += load_sample<Bytes>(row, k * XBin + i);
    return s;
  } else {
    uint64_t s = 0;
    for (uint32_t i = 0; i < xbin; ++i) s += load_sample<Bytes>(row, k * xbin + i);
    return static_cast<uint32_t>(std::min<uint64_t>(s, pixel::kSampleMax<Bytes>));
  }
}

template <unsigned Bytes, unsigned XBin>
void bin_frame(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t xbin, uint32_t ybin) {
  constexpr uint32_t max = pixel::kSampleMax<Bytes>;
  const size_t out_w = width / xbin;
  const size_t out_h = height / ybin;
  uint32_t acc[kChunk];
  for (size_t r = 0; r < out_h; ++r) {
    for (size_t c0 = 0; c0 < out_w; c0 += kChunk) {
      const size_t n = std::min(kChunk, out_w - c0);
      std::fill_n(acc, n, 0u);
      for (size_t dy = 0; dy < ybin; ++dy) {
        const uint8_t* row = src + ((r * ybin + dy) * width + c0 * xbin) * Bytes;
        // acc stays at or below max and a run adds at most 4 * max or max, so nothing wraps.
        pixel::blocked(n, [&](size_t k) { acc[k] = std::min(acc[k] + row_run_sum<Bytes, XBin>(row, k, xbin), max); });
      }
      uint8_t* out = dst + (r * out_w + c0) * Bytes;
      pixel::blocked(n, [&](size_t k) { pixel::store_sample<Bytes>(out, k, acc[k]); });
    }
  }
}

template <unsigned Bytes>
void bin_frame_any(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t xbin,
                   uint32_t ybin) {
  switch (xbin) {
    case 1: return bin_frame<Bytes, 1>(src, dst, width, height, xbin, ybin);
    case 2: return bin_frame<Bytes, 2>(src, dst, width, height, xbin, ybin);
    case 3: return bin_frame<Bytes, 3>(src, dst, width, height, xbin, ybin);
    case 4: return bin_frame<Bytes, 4>(src, dst, width, height, xbin, ybin);
    default: return bin_frame<Bytes, 0>(src, dst, width, height, xbin, ybin);
  }
}

}  // namespace

int32_t SoftwareBinning(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes, uint32_t width,
                        uint32_t height, uint32_t bits, uint32_t xbin, uint32_t ybin) {
  if (bits != 8 && bits != 16) return -1;
  if (xbin == 0 || ybin == 0) {
    OutputDebugPrintf(4, "ZORVEX|ZORBASE|SoftwareBinning|bin %ux%u refused", xbin, ybin);
    return -1;
  }
  const unsigned bytes = bits / 8;
  if (!pixel::buffer_fits("ZORBASE", "SoftwareBinning", "source", src, src_bytes,
                          pixel::frame_bytes(width, height, bytes)) ||
      !pixel::buffer_fits("ZORBASE", "SoftwareBinning", "destination", dst, dst_bytes,
                          pixel::frame_bytes(width / xbin, height / ybin, bytes)))
    return -1;
  if (bytes == 1)
    bin_frame_any<1>(src, dst, width, height, xbin, ybin);
  else
    bin_frame_any<2>(src, dst, width, height, xbin, ybin);
  return 0;
}

}  // namespace zv
