// Software binning: sums of xbin x ybin blocks, saturated at the sample's largest value.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "image/image_ops.h"
#include "image/isa_dispatch.h"
#include "image/sample.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

using pixel::load_sample;

// Bins up to this size in each direction are summed by loops built for that bin.
constexpr unsigned kFixedBins = 4;

// A sum of up to 4 x 4 samples: 16 bits hold it for 8-bit samples, which doubles the samples per vector.
template <unsigned Bytes>
using FixedSum = std::conditional_t<Bytes == 1, uint16_t, uint32_t>;

// Calls row(top, out, out_w, stride) for each output row: the first of its source rows, the output
// row, the samples of an output row and the bytes of a source row.
template <unsigned Bytes, unsigned XBin, unsigned YBin, class Row>
ZV_INLINE inline void for_each_output_row(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                                          Row&& row) {
  const size_t out_w = width / XBin, out_h = height / YBin, stride = size_t{width} * Bytes;
  for (size_t r = 0; r < out_h; ++r) row(src + r * YBin * stride, dst + r * out_w * Bytes, out_w, stride);
}

// Two neighbouring samples read as one word of twice their width.
template <unsigned Bytes>
using SamplePair = std::conditional_t<Bytes == 1, uint16_t, uint32_t>;

template <unsigned Bytes>
inline SamplePair<Bytes> load_pair(const uint8_t* row, size_t k) {
  SamplePair<Bytes> pair;
  std::memcpy(&pair, row + 2 * k * Bytes, sizeof pair);
  return pair;
}

// Bins two samples wide: each pair is read as one word and split by a mask and a shift, so the
// loop needs none of the shuffles that picking every other sample takes. The YBin rows are summed
// in the same step.
template <unsigned Bytes, unsigned YBin>
ZV_INLINE inline void bin_pairs(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  using Sum = FixedSum<Bytes>;
  constexpr unsigned kShift = 8 * Bytes;
  constexpr uint32_t kLow = pixel::kSampleMax<Bytes>;
  for_each_output_row<Bytes, 2, YBin>(src, dst, width, height, [&](const uint8_t* top, uint8_t* out, size_t out_w,
                                                                  size_t stride) ZV_INLINE {
    pixel::blocked(out_w, [&](size_t k) ZV_INLINE {
      auto pair_sum = [&](size_t row) ZV_INLINE {
        const uint32_t pair = load_pair<Bytes>(top + row * stride, k);
        return (pair & kLow) + (pair >> kShift);
      };
      const Sum sum = [&]<size_t... I>(std::index_sequence<I...>) ZV_INLINE {
        return static_cast<Sum>((pair_sum(I) + ...));
      }(std::make_index_sequence<YBin>{});
      pixel::store_sample<Bytes>(out, k, std::min<Sum>(sum, pixel::kSampleMax<Bytes>));
    });
  });
}

// The pair loops, built for AVX2 as well: the baseline has no instruction that narrows 32-bit sums
// to 16 bits.
template <unsigned Bytes>
struct BinPairs {
  static constexpr bool kAvx512 = true;
  static ZV_INLINE void run(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t ybin) {
    switch (ybin) {
      case 1:
        return bin_pairs<Bytes, 1>(src, dst, width, height);
      case 2:
        return bin_pairs<Bytes, 2>(src, dst, width, height);
      case 3:
        return bin_pairs<Bytes, 3>(src, dst, width, height);
      default:
        return bin_pairs<Bytes, 4>(src, dst, width, height);
    }
  }
};

// One output row per step, each output sample summed from its XBin x YBin samples at once. The
// sums are spelt out (no inner loops) so that the loop over the row vectorises.
template <unsigned Bytes, unsigned XBin, unsigned YBin>
void bin_fixed(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  using Sum = FixedSum<Bytes>;
  for_each_output_row<Bytes, XBin, YBin>(src, dst, width, height, [&](const uint8_t* top, uint8_t* out, size_t out_w,
                                                                     size_t stride) ZV_INLINE {
    pixel::blocked(out_w, [&](size_t k) ZV_INLINE {
      const Sum sum = [&]<size_t... I>(std::index_sequence<I...>) ZV_INLINE {
        return static_cast<Sum>((load_sample<Bytes>(top + (I / XBin) * stride, k * XBin + I % XBin) + ...));
      }(std::make_index_sequence<XBin * YBin>{});
      pixel::store_sample<Bytes>(out, k, std::min<Sum>(sum, pixel::kSampleMax<Bytes>));
    });
  });
}

// Output samples summed at a time by the general loop, in a stack accumulator: no allocation.
constexpr size_t kChunk = 512;

// Any bin: a chunk of an output row is summed one source row at a time. Each partial sum is held to
// the largest sample, so nothing wraps however large the bin.
template <unsigned Bytes>
void bin_any(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t xbin, uint32_t ybin) {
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
        for (size_t k = 0; k < n; ++k) {
          uint64_t s = acc[k];
          for (uint32_t i = 0; i < xbin; ++i) s += load_sample<Bytes>(row, k * xbin + i);
          acc[k] = static_cast<uint32_t>(std::min<uint64_t>(s, max));
        }
      }
      uint8_t* out = dst + (r * out_w + c0) * Bytes;
      for (size_t k = 0; k < n; ++k) pixel::store_sample<Bytes>(out, k, acc[k]);
    }
  }
}

using FixedBinFn = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);

// The fixed-bin loops of one depth, indexed by (ybin - 1) * kFixedBins + xbin - 1.
template <unsigned Bytes, size_t... I>
constexpr std::array<FixedBinFn, sizeof...(I)> fixed_bins(std::index_sequence<I...>) {
  return {&bin_fixed<Bytes, I % kFixedBins + 1, I / kFixedBins + 1>...};
}

template <unsigned Bytes>
void bin_frame(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t xbin, uint32_t ybin) {
  static constexpr auto kFixed = fixed_bins<Bytes>(std::make_index_sequence<kFixedBins * kFixedBins>{});
  if (xbin == 2 && ybin <= kFixedBins)
    pixel::run_kernel<BinPairs<Bytes>>(src, dst, width, height, ybin);
  else if (xbin <= kFixedBins && ybin <= kFixedBins)
    kFixed[(ybin - 1) * kFixedBins + xbin - 1](src, dst, width, height);
  else
    bin_any<Bytes>(src, dst, width, height, xbin, ybin);
}

}  // namespace

int32_t SoftwareBinning(image::ConstFrameView frame, image::Bins bins, image::Bytes out) {
  const uint8_t* src = frame.data;
  uint8_t* dst = out.data();
  const uint32_t width = frame.width, height = frame.height, bits = frame.bits;
  const uint32_t xbin = bins.x, ybin = bins.y;
  if (bits != 8 && bits != 16) return -1;
  if (xbin == 0 || ybin == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|SoftwareBinning|bin %ux%u refused", xbin, ybin);
    return -1;
  }
  const unsigned bytes = bits / 8;
  if (!pixel::buffer_fits("ZORBASE", "SoftwareBinning", "source", src, frame.bytes,
                          pixel::frame_bytes(width, height, bytes)) ||
      !pixel::buffer_fits("ZORBASE", "SoftwareBinning", "destination", dst, out.size(),
                          pixel::frame_bytes(width / xbin, height / ybin, bytes)))
    return -1;
  if (bytes == 1)
    bin_frame<1>(src, dst, width, height, xbin, ybin);
  else
    bin_frame<2>(src, dst, width, height, xbin, ybin);
  return 0;
}

}  // namespace zv
