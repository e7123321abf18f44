#include "image/region_cut.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>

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

// A narrowed region larger than a core's caches is on its way to memory whatever the store: its
// bytes go there directly (streaming stores), which spares reading every destination line in
// before it is written. The frame's rows are read at twice the bytes written, and the reads are
// what the cut waits on.
constexpr uint64_t kStreamedOutBytes = uint64_t{1} << 20;

template <SampleMap kMap>
inline ZV_INLINE uint8_t narrowed(const uint8_t* sample) {
  return kMap == SampleMap::HighOfSwapped ? sample[0] : sample[1];
}

#if defined(__x86_64__)
// The narrowing cut with 32 samples a step and streaming stores, once the destination is aligned.
template <SampleMap kMap>
__attribute__((target("avx2"))) void narrow_rows_streamed(const uint8_t* src, uint64_t src_stride, uint8_t* dst,
                                                          uint64_t dst_stride, uint32_t rows, uint32_t samples) {
  constexpr uint64_t kStep = 32;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + r * src_stride;
    uint8_t* out = dst + r * dst_stride;
    if (r + kRowsAhead < rows) prefetch_row(in + kRowsAhead * src_stride, uint64_t{samples} * 2);
    uint64_t i = 0;
    for (; i < samples && reinterpret_cast<uintptr_t>(out + i) % kStep != 0; ++i) out[i] = narrowed<kMap>(in + 2 * i);
    for (; i + kStep <= samples; i += kStep) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + kStep));
      if constexpr (kMap == SampleMap::HighOfSwapped) {
        a = _mm256_and_si256(a, _mm256_set1_epi16(0x00FF));
        b = _mm256_and_si256(b, _mm256_set1_epi16(0x00FF));
      } else {
        a = _mm256_srli_epi16(a, 8);
        b = _mm256_srli_epi16(b, 8);
      }
      // The pack interleaves the two inputs' 128-bit halves; the permute puts them back in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    for (; i < samples; ++i) out[i] = narrowed<kMap>(in + 2 * i);
  }
  // Streaming stores are weakly ordered: the fence puts them before whatever the caller does next,
  // handing the frame to another thread included.
  _mm_sfence();
}
#endif

template <SampleMap kMap>
void narrow_rows(const uint8_t* src, uint64_t src_stride, uint8_t* dst, uint64_t dst_stride, uint32_t rows,
                 uint32_t samples) {
#if defined(__x86_64__)
  if (dst_stride * rows >= kStreamedOutBytes && pixel::avx2_in_use())
    return narrow_rows_streamed<kMap>(src, src_stride, dst, dst_stride, rows, samples);
#endif
  pixel::run_kernel<CutRows<kMap>>(src, src_stride, dst, dst_stride, rows, samples);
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
      pixel::run_kernel<CutRows<SampleMap::Swap>>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::HighOfSwapped:
      narrow_rows<SampleMap::HighOfSwapped>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::HighOfHost:
      narrow_rows<SampleMap::HighOfHost>(src, src_stride, out.data(), dst_stride, h, w);
      break;
    case SampleMap::Copy:
      break;
  }
  return 0;
}

}  // namespace zv
