// Bilinear shrink of a frame, each interleaved channel on its own.
//
// Every output sample is, in double precision and in this order,
//   s00 (1 - fx) (1 - fy) + s01 fx (1 - fy) + s10 (1 - fx) fy + s11 fx fy
// truncated. The x side of it (the two source samples and the two weights of each output sample of
// a row) is the same on every row, so it is worked out once per frame. Every path forms the same
// products and sums in the same order, so all give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image/image_ops.h"
#include "image/isa_dispatch.h"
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

// The x side of each output sample of a row: its two source samples (indices into a source row,
// channel included) and their weights 1 - fx and fx.
struct Columns {
  std::vector<size_t> first, second;
  std::vector<double> w_first, w_second;

  Columns(uint32_t channels, uint32_t srcwidth, uint32_t dstwidth) {
    const size_t n = size_t{dstwidth} * channels;
    first.resize(n);
    second.resize(n);
    w_first.resize(n);
    w_second.resize(n);
    for (uint32_t j = 0; j < dstwidth; ++j) {
      const Tap c = tap_at(j, srcwidth, dstwidth);
      for (uint32_t ch = 0; ch < channels; ++ch) {
        const size_t k = size_t{j} * channels + ch;
        first[k] = c.first * channels + ch;
        second[k] = c.second * channels + ch;
        w_first[k] = 1 - c.weight;
        w_second[k] = c.weight;
      }
    }
  }
  size_t size() const { return first.size(); }
};

// The y side of one output row: its two source rows and their weights 1 - fy and fy.
struct RowTap {
  const uint8_t* first;
  const uint8_t* second;
  double w_first, w_second;
};

// The formula, for one double or a vector of them (element by element, in the same order). By
// reference, as a vector wider than the baseline's may not cross a call by value.
template <class Double>
ZV_INLINE inline void blend(const Double& s00, const Double& s01, const Double& s10, const Double& s11,
                            const Double& wx0, const Double& wx1, const Double& wy0, const Double& wy1, Double& value) {
  value = s00 * wx0 * wy0 + s01 * wx1 * wy0 + s10 * wx0 * wy1 + s11 * wx1 * wy1;
}

// Output samples [from, to) of one row, one at a time.
template <unsigned Bytes>
void blend_samples(const Columns& cols, const RowTap& r, uint8_t* out, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    auto s = [&](const uint8_t* row, size_t x) { return double(pixel::load_sample<Bytes>(row, x)); };
    double value;
    blend(s(r.first, cols.first[k]), s(r.first, cols.second[k]), s(r.second, cols.first[k]),
          s(r.second, cols.second[k]), cols.w_first[k], cols.w_second[k], r.w_first, r.w_second, value);
    pixel::store_sample<Bytes>(out, k, static_cast<uint32_t>(value));
  }
}

// Output rows worked together by the vector paths, so that their column tables come from memory
// once for all of them rather than once a row.
constexpr uint32_t kRowsAtOnce = 4;

struct RowBlock {
  RowTap tap[kRowsAtOnce];
  uint8_t* out[kRowsAtOnce];
  uint32_t count;
};

// One call's frames and its column table.
template <unsigned Bytes>
struct Shrink {
  const uint8_t* src;
  uint8_t* dst;
  uint32_t srcheight, dstheight;
  size_t row_bytes;  // of the source
  Columns cols;

  Shrink(const uint8_t* src, uint32_t channels, uint32_t srcwidth, uint32_t srcheight, uint8_t* dst, uint32_t dstwidth,
         uint32_t dstheight)
      : src(src),
        dst(dst),
        srcheight(srcheight),
        dstheight(dstheight),
        row_bytes(size_t{srcwidth} * channels * Bytes),
        cols(channels, srcwidth, dstwidth) {}

  RowTap row_tap(uint32_t i) const {
    const Tap r = tap_at(i, srcheight, dstheight);
    return {src + r.first * row_bytes, src + r.second * row_bytes, 1 - r.weight, r.weight};
  }
  uint8_t* out_row(uint32_t i) const { return dst + i * cols.size() * Bytes; }

  RowBlock rows_from(uint32_t i) const {
    RowBlock block{};
    block.count = std::min(kRowsAtOnce, dstheight - i);
    for (uint32_t n = 0; n < block.count; ++n) {
      block.tap[n] = row_tap(i + n);
      block.out[n] = out_row(i + n);
    }
    return block;
  }
  // The samples of each row past the last whole vector batch.
  void finish(const RowBlock& block, size_t from) const {
    for (uint32_t n = 0; n < block.count; ++n)
      blend_samples<Bytes>(cols, block.tap[n], block.out[n], from, cols.size());
  }
};

template <unsigned Bytes>
void resize_rows(const Shrink<Bytes>& shrink) {
  for (uint32_t i = 0; i < shrink.dstheight; ++i)
    blend_samples<Bytes>(shrink.cols, shrink.row_tap(i), shrink.out_row(i), 0, shrink.cols.size());
}

#if defined(__x86_64__)

// The vector paths work a group of Lanes output samples at a time. The group's source samples of a
// row are picked out of one window of the row by a byte permute, each into the low bytes of a
// 64-bit lane, and turned into doubles. A group whose samples spread wider than the window (a
// large shrink, or a row narrower than the window) has them loaded one by one.
template <size_t Lanes>
struct Group {
  static constexpr uint32_t kLoose = UINT32_MAX;
  uint32_t offset;  // of the window in a row, in bytes; kLoose when the samples do not fit one
  // Byte b of lane l comes from window byte pick[8 l + b]; 0x80 marks a byte that stays 0.
  alignas(64) uint8_t pick_first[8 * Lanes];
  alignas(64) uint8_t pick_second[8 * Lanes];
  // The columns' weights again, aligned for whole-vector loads.
  alignas(64) double w_first[Lanes];
  alignas(64) double w_second[Lanes];
};

template <unsigned Bytes, size_t Lanes, size_t Window>
std::vector<Group<Lanes>> groups_of(const Columns& cols, size_t row_bytes) {
  std::vector<Group<Lanes>> groups(cols.size() / Lanes);
  for (size_t g = 0; g < groups.size(); ++g) {
    const size_t k = g * Lanes;
    // Both index lists rise along a row.
    const size_t lo = cols.first[k] * Bytes, hi = (cols.second[k + Lanes - 1] + 1) * Bytes;
    Group<Lanes>& group = groups[g];
    std::copy_n(&cols.w_first[k], Lanes, group.w_first);
    std::copy_n(&cols.w_second[k], Lanes, group.w_second);
    if (hi - lo > Window || row_bytes < Window) {
      group.offset = Group<Lanes>::kLoose;
      continue;
    }
    group.offset = static_cast<uint32_t>(std::min(lo, row_bytes - Window));
    std::memset(group.pick_first, 0x80, sizeof group.pick_first);
    std::memset(group.pick_second, 0x80, sizeof group.pick_second);
    for (size_t lane = 0; lane < Lanes; ++lane)
      for (unsigned b = 0; b < Bytes; ++b) {
        group.pick_first[8 * lane + b] = static_cast<uint8_t>(cols.first[k + lane] * Bytes + b - group.offset);
        group.pick_second[8 * lane + b] = static_cast<uint8_t>(cols.second[k + lane] * Bytes + b - group.offset);
      }
  }
  return groups;
}

// A loose group's samples of one row, loaded one by one into two vectors of doubles.
template <unsigned Bytes, class Vector>
inline void loose_samples(const Columns& cols, size_t k, const uint8_t* row, Vector& first, Vector& second) {
  constexpr size_t kLanes = sizeof(Vector) / sizeof(double);
  double a[kLanes], b[kLanes];
  for (size_t lane = 0; lane < kLanes; ++lane) {
    a[lane] = pixel::load_sample<Bytes>(row, cols.first[k + lane]);
    b[lane] = pixel::load_sample<Bytes>(row, cols.second[k + lane]);
  }
  std::memcpy(&first, a, sizeof a);
  std::memcpy(&second, b, sizeof b);
}

// A group's values from its samples: the first and second of the top row, then of the bottom row.
template <size_t Lanes, class Vector>
ZV_INLINE inline void blend_group(const Group<Lanes>& group, const RowTap& r, const Vector (&s)[4], Vector& value) {
  Vector wx0, wx1, wy0{}, wy1{};
  std::memcpy(&wx0, group.w_first, sizeof wx0);
  std::memcpy(&wx1, group.w_second, sizeof wx1);
  for (size_t lane = 0; lane < Lanes; ++lane) {
    wy0[lane] = r.w_first;
    wy1[lane] = r.w_second;
  }
  blend(s[0], s[1], s[2], s[3], wx0, wx1, wy0, wy1, value);
}

// AVX2: four samples a group, from a 16-byte window shuffled in each 128-bit half. Four groups
// are packed into one store.
namespace avx2 {

constexpr size_t kLanes = 4, kWindow = 16, kBatch = 4;
using Group4 = Group<kLanes>;

#define ZV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// A small integer in the low bits of a double's mantissa under the exponent of 2^52 reads as
// 2^52 plus the integer; taking 2^52 away leaves it exactly.
ZV_AVX2 __m256d to_double(__m256i small) {
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(small, magic)), _mm256_castsi256_pd(magic));
}

template <unsigned Bytes>
ZV_AVX2 void samples(const Group4& group, const Columns& cols, size_t k, const uint8_t* row, __m256d& first,
                     __m256d& second) {
  if (group.offset == Group4::kLoose) return loose_samples<Bytes>(cols, k, row, first, second);
  const __m256i window =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group.offset)));
  first = to_double(_mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<const __m256i*>(group.pick_first))));
  second =
      to_double(_mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<const __m256i*>(group.pick_second))));
}

// One group's values, truncated to 32 bits.
template <unsigned Bytes>
ZV_AVX2 __m128i group_values(const Group4& group, const Columns& cols, size_t k, const RowTap& r) {
  __m256d s[4], value;
  samples<Bytes>(group, cols, k, r.first, s[0], s[1]);
  samples<Bytes>(group, cols, k, r.second, s[2], s[3]);
  blend_group(group, r, s, value);
  return _mm256_cvttpd_epi32(value);
}

template <unsigned Bytes>
ZV_AVX2 void store_batch(const Group4* groups, const Columns& cols, size_t k, const RowTap& r, uint8_t* out) {
  __m128i v[kBatch];
  for (size_t b = 0; b < kBatch; ++b) v[b] = group_values<Bytes>(groups[b], cols, k + b * kLanes, r);
  // Every value lies in the sample's range, so the saturating packs only narrow.
  const __m128i v01 = _mm_packus_epi32(v[0], v[1]), v23 = _mm_packus_epi32(v[2], v[3]);
  if constexpr (Bytes == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v01, v23));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), v01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), v23);
  }
}

// Each row's whole batches; returns the samples of a row they cover.
template <unsigned Bytes>
__attribute__((target("avx2"))) size_t blend_groups(const std::vector<Group4>& groups, const Columns& cols,
                                                    const RowBlock& rows) {
  size_t g = 0;
  for (; g + kBatch <= groups.size(); g += kBatch)
    for (uint32_t n = 0; n < rows.count; ++n)
      store_batch<Bytes>(&groups[g], cols, g * kLanes, rows.tap[n], rows.out[n]);
  return g * kLanes;
}

#undef ZV_AVX2

}  // namespace avx2

// AVX-512: eight samples a group, permuted out of a 32-byte window. Two groups are packed into one
// store.
namespace avx512 {

constexpr size_t kLanes = 8, kWindow = 32, kBatch = 2;
using Group8 = Group<kLanes>;

#define ZV_AVX512_TARGET target("avx512f,avx512bw,avx512dq,avx512vbmi")
#define ZV_AVX512 __attribute__((ZV_AVX512_TARGET, always_inline)) inline

// Masks that keep every lane: GCC 12 warns of the undefined inputs of the unmasked forms.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

template <unsigned Bytes>
ZV_AVX512 void samples(const Group8& group, const Columns& cols, size_t k, const uint8_t* row, __m512d& first,
                       __m512d& second) {
  if (group.offset == Group8::kLoose) return loose_samples<Bytes>(cols, k, row, first, second);
  // The low Bytes bytes of each 64-bit lane come from the window, the others are 0.
  constexpr __mmask64 kSampleBytes = Bytes == 1 ? 0x0101010101010101 : 0x0303030303030303;
  // A 32-byte window in both halves: a whole 64-byte load would mostly straddle two cache lines.
  const __m512i window =
      _mm512_maskz_broadcast_i64x4(kAll8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + group.offset)));
  first = _mm512_cvtepu64_pd(
      _mm512_maskz_permutexvar_epi8(kSampleBytes, _mm512_load_si512(group.pick_first), window));
  second = _mm512_cvtepu64_pd(
      _mm512_maskz_permutexvar_epi8(kSampleBytes, _mm512_load_si512(group.pick_second), window));
}

template <unsigned Bytes>
ZV_AVX512 __m256i group_values(const Group8& group, const Columns& cols, size_t k, const RowTap& r) {
  __m512d s[4], value;
  samples<Bytes>(group, cols, k, r.first, s[0], s[1]);
  samples<Bytes>(group, cols, k, r.second, s[2], s[3]);
  blend_group(group, r, s, value);
  return _mm512_maskz_cvttpd_epi32(kAll8, value);
}

template <unsigned Bytes>
ZV_AVX512 void store_batch(const Group8* groups, const Columns& cols, size_t k, const RowTap& r, uint8_t* out) {
  const __m512i v = _mm512_maskz_inserti64x4(kAll8, _mm512_castsi256_si512(group_values<Bytes>(groups[0], cols, k, r)),
                                             group_values<Bytes>(groups[1], cols, k + kLanes, r), 1);
  // Every value lies in the sample's range, so the saturating narrowing only narrows.
  if constexpr (Bytes == 1)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm512_maskz_cvtusepi32_epi8(kAll16, v));
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm512_maskz_cvtusepi32_epi16(kAll16, v));
}

template <unsigned Bytes>
__attribute__((ZV_AVX512_TARGET)) size_t blend_groups(const std::vector<Group8>& groups, const Columns& cols,
                                                      const RowBlock& rows) {
  size_t g = 0;
  for (; g + kBatch <= groups.size(); g += kBatch)
    for (uint32_t n = 0; n < rows.count; ++n)
      store_batch<Bytes>(&groups[g], cols, g * kLanes, rows.tap[n], rows.out[n]);
  return g * kLanes;
}

#undef ZV_AVX512
#undef ZV_AVX512_TARGET

}  // namespace avx512

#endif

// A vector path: the group table once a frame, then a few rows at a time through its blend_groups.
template <unsigned Bytes, size_t Lanes, size_t Window, auto BlendGroups>
void resize_rows_in_groups(const Shrink<Bytes>& shrink) {
  const auto groups = groups_of<Bytes, Lanes, Window>(shrink.cols, shrink.row_bytes);
  for (uint32_t i = 0; i < shrink.dstheight; i += kRowsAtOnce) {
    const RowBlock rows = shrink.rows_from(i);
    shrink.finish(rows, BlendGroups(groups, shrink.cols, rows));
  }
}

template <unsigned Bytes>
void resize_frame(const uint8_t* src, uint32_t channels, uint32_t srcwidth, uint32_t srcheight, uint8_t* dst,
                  uint32_t dstwidth, uint32_t dstheight) {
  const Shrink<Bytes> shrink(src, channels, srcwidth, srcheight, dst, dstwidth, dstheight);
#if defined(__x86_64__)
  if (pixel::avx512_in_use())
    return resize_rows_in_groups<Bytes, avx512::kLanes, avx512::kWindow, avx512::blend_groups<Bytes>>(shrink);
  if (pixel::avx2_in_use())
    return resize_rows_in_groups<Bytes, avx2::kLanes, avx2::kWindow, avx2::blend_groups<Bytes>>(shrink);
#endif
  resize_rows(shrink);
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
