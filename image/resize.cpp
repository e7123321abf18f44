// Bilinear shrink of a frame, each interleaved channel on its own.
//
// Every output sample is, in double precision and in this order,
//   s00 (1 - fx) (1 - fy) + s01 fx (1 - fy) + s10 (1 - fx) fy + s11 fx fy
// truncated. The x side of it (the two source samples and the two weights of each output sample of
// a row) is the same on every row, so it is worked out once per frame. Every path that works in
// double forms the same products and sums in the same order (the build contracts none into fused
// ones), so all give the same bytes; the AVX-512 float path keeps a value only where a bound proves
// it truncates as the double one does.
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
  // tap[count] is the row after the block (the last row again at the end), fetched ahead.
  RowTap tap[kRowsAtOnce + 1];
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
    block.tap[block.count] = row_tap(std::min(i + block.count, dstheight - 1));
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
// row are picked out of one window of the row by a byte permute, each into the low bytes of a lane
// of LaneBytes bytes. A group whose samples spread wider than the window (a large shrink, or a row
// narrower than the window) has them loaded one by one.
template <size_t Lanes, size_t LaneBytes>
struct Group {
  static constexpr size_t kLanes = Lanes, kLaneBytes = LaneBytes;
  static constexpr uint32_t kLoose = UINT32_MAX;
  uint32_t offset;  // of the window in a row, in bytes; kLoose when the samples do not fit one
  // Byte b of lane l comes from window byte pick[LaneBytes l + b]; 0x80 marks a byte that stays 0.
  alignas(64) uint8_t pick_first[LaneBytes * Lanes];
  alignas(64) uint8_t pick_second[LaneBytes * Lanes];
  // The columns' weights again, aligned for whole-vector loads.
  alignas(64) double w_first[Lanes];
  alignas(64) double w_second[Lanes];
};

template <unsigned Bytes, size_t Window, class G>
std::vector<G> groups_of(const Columns& cols, size_t row_bytes) {
  constexpr size_t kLanes = G::kLanes, kLaneBytes = G::kLaneBytes;
  std::vector<G> groups(cols.size() / kLanes);
  for (size_t g = 0; g < groups.size(); ++g) {
    const size_t k = g * kLanes;
    // Both index lists rise along a row.
    const size_t lo = cols.first[k] * Bytes, hi = (cols.second[k + kLanes - 1] + 1) * Bytes;
    G& group = groups[g];
    std::copy_n(&cols.w_first[k], kLanes, group.w_first);
    std::copy_n(&cols.w_second[k], kLanes, group.w_second);
    if (hi - lo > Window || row_bytes < Window) {
      group.offset = G::kLoose;
      continue;
    }
    group.offset = static_cast<uint32_t>(std::min(lo, row_bytes - Window));
    std::memset(group.pick_first, 0x80, sizeof group.pick_first);
    std::memset(group.pick_second, 0x80, sizeof group.pick_second);
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (unsigned b = 0; b < Bytes; ++b) {
        group.pick_first[kLaneBytes * lane + b] = static_cast<uint8_t>(cols.first[k + lane] * Bytes + b - group.offset);
        group.pick_second[kLaneBytes * lane + b] =
            static_cast<uint8_t>(cols.second[k + lane] * Bytes + b - group.offset);
      }
  }
  return groups;
}

// A loose group's samples of one row, loaded one by one into two vectors of Lane.
template <unsigned Bytes, class Lane, class Vector>
inline void loose_samples(const Columns& cols, size_t k, const uint8_t* row, Vector& first, Vector& second) {
  constexpr size_t kLanes = sizeof(Vector) / sizeof(Lane);
  Lane a[kLanes], b[kLanes];
  for (size_t lane = 0; lane < kLanes; ++lane) {
    a[lane] = static_cast<Lane>(pixel::load_sample<Bytes>(row, cols.first[k + lane]));
    b[lane] = static_cast<Lane>(pixel::load_sample<Bytes>(row, cols.second[k + lane]));
  }
  std::memcpy(&first, a, sizeof a);
  std::memcpy(&second, b, sizeof b);
}

// The values of a group's lanes from `lane` on, as many as a Vector holds, from their samples: the
// first and second of the top row, then of the bottom row.
template <class G, class Vector>
ZV_INLINE inline void blend_group(const G& group, const RowTap& r, const Vector (&s)[4], Vector& value,
                                  size_t lane = 0) {
  Vector wx0, wx1, wy0{}, wy1{};
  std::memcpy(&wx0, group.w_first + lane, sizeof wx0);
  std::memcpy(&wx1, group.w_second + lane, sizeof wx1);
  for (size_t l = 0; l < sizeof(Vector) / sizeof(double); ++l) {
    wy0[l] = r.w_first;
    wy1[l] = r.w_second;
  }
  blend(s[0], s[1], s[2], s[3], wx0, wx1, wy0, wy1, value);
}

// AVX2: four samples a group, from a 16-byte window shuffled in each 128-bit half. Four groups
// are packed into one store.
namespace avx2 {

constexpr size_t kLanes = 4, kWindow = 16, kBatch = 4;
using Group4 = Group<kLanes, 8>;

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
  if (group.offset == Group4::kLoose) return loose_samples<Bytes, double>(cols, k, row, first, second);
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

// AVX-512. Eight-bit frames are blended sixteen samples a vector in float, certified against the
// formula (below); sixteen-bit ones, whose float values would too often miss the certificate, in
// double, eight a vector, as the formula stands.
namespace avx512 {

#define ZV_AVX512_TARGET target("avx512f,avx512bw,avx512dq,avx512vbmi")
#define ZV_AVX512 __attribute__((ZV_AVX512_TARGET, always_inline)) inline

// Masks that keep every lane: GCC 12 warns of the undefined inputs of the unmasked forms.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

// Both paths permute a group's samples out of a window of the row into the low bytes of lanes whose
// other bytes are those of kLift, which makes each lane the number kLift + s. Taking kLift away
// again leaves s exactly, so the samples need no conversion, and the product (kLift + s - kLift) w
// is s w rounded once, as the formula's.
template <class Real>
constexpr Real kLift = sizeof(Real) == 8 ? 0x1p52 : 0x1p23f;

template <size_t Lanes, class Real>
struct LiftedGroup : Group<Lanes, sizeof(Real)> {
  using Lane = Real;
  alignas(64) Real weight_first[Lanes];  // w_first as a Real
  alignas(64) Real weight_second[Lanes];
};

template <unsigned Bytes, size_t Window, class G>
std::vector<G> lifted_groups(const Columns& cols, size_t row_bytes) {
  using Real = typename G::Lane;
  auto groups = groups_of<Bytes, Window, G>(cols, row_bytes);
  for (G& group : groups)
    for (size_t lane = 0; lane < G::kLanes; ++lane) {
      group.weight_first[lane] = static_cast<Real>(group.w_first[lane]);
      group.weight_second[lane] = static_cast<Real>(group.w_second[lane]);
    }
  return groups;
}

// A group's first and second samples of a row, lifted. A window of 32 bytes is loaded into both
// halves, where it is enough: a whole 64-byte load would mostly straddle two cache lines.
template <unsigned Bytes, size_t Window, class G, class Vector>
ZV_AVX512 void lifted_samples(const G& group, const Columns& cols, size_t k, const uint8_t* row, Vector& first,
                              Vector& second) {
  using Real = typename G::Lane;
  const Vector lift = Vector{} + kLift<Real>;
  if (group.offset == G::kLoose) {
    loose_samples<Bytes, Real>(cols, k, row, first, second);
    first += lift;
    second += lift;
    return;
  }
  const __m512i window =
      Window == 32
          ? _mm512_maskz_broadcast_i64x4(kAll8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + group.offset)))
          : _mm512_loadu_si512(row + group.offset);
  // The low Bytes bytes of each lane come from the window, the others from kLift.
  constexpr uint64_t kSampleBytes = (1u << Bytes) - 1;
  constexpr __mmask64 kMask = sizeof(Real) == 8 ? kSampleBytes * 0x0101010101010101 : kSampleBytes * 0x1111111111111111;
  first = (Vector)_mm512_mask_permutexvar_epi8((__m512i)lift, kMask, _mm512_load_si512(group.pick_first), window);
  second = (Vector)_mm512_mask_permutexvar_epi8((__m512i)lift, kMask, _mm512_load_si512(group.pick_second), window);
}

// The four products s w of a group's lanes: first and second of the top row, then of the bottom
// row.
template <unsigned Bytes, size_t Window, class G, class Vector>
ZV_AVX512 void products(const G& group, const Columns& cols, size_t k, const RowTap& r, Vector (&p)[4]) {
  Vector s00, s01, s10, s11, wx0, wx1;
  lifted_samples<Bytes, Window>(group, cols, k, r.first, s00, s01);
  lifted_samples<Bytes, Window>(group, cols, k, r.second, s10, s11);
  std::memcpy(&wx0, group.weight_first, sizeof wx0);
  std::memcpy(&wx1, group.weight_second, sizeof wx1);
  const Vector lift = Vector{} + kLift<typename G::Lane>;
  p[0] = (s00 - lift) * wx0;
  p[1] = (s01 - lift) * wx1;
  p[2] = (s10 - lift) * wx0;
  p[3] = (s11 - lift) * wx1;
}

// Sixteen values, each in the sample's range, into a row from sample k on.
template <unsigned Bytes>
ZV_AVX512 void store16(uint8_t* out, size_t k, const __m512i& v) {
  // The saturating narrowing only narrows.
  if constexpr (Bytes == 1)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm512_maskz_cvtusepi32_epi8(kAll16, v));
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm512_maskz_cvtusepi32_epi16(kAll16, v));
}

// Asks for a group's window of the next row's source rows while this row is worked: left to the
// processor's own prefetch, the loads of a row mostly wait on memory.
template <class G>
ZV_AVX512 void fetch_ahead(const G& group, const RowTap& next) {
  if (group.offset == G::kLoose) return;
  _mm_prefetch(reinterpret_cast<const char*>(next.first + group.offset), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(next.second + group.offset), _MM_HINT_T0);
}

template <class Real>
struct Vector512 {
  using type = __m512;
};
template <>
struct Vector512<double> {
  using type = __m512d;
};

// A row's 1 - fy and fy in every lane; in float raised by 2^-21, for the float path's bound.
template <class Real>
struct RowWeights {
  using Vector = typename Vector512<Real>::type;
  static constexpr double kRaise = sizeof(Real) == 8 ? 1 : 1 + 0x1p-21;
  Vector first, second;
  RowWeights() = default;
  ZV_AVX512 explicit RowWeights(const RowTap& r)
      : first(Vector{} + static_cast<Real>(r.w_first * kRaise)), second(Vector{} + static_cast<Real>(r.w_second * kRaise)) {}
};

// The block's rows in batches of Batch groups; returns the samples of a row they cover. Rows
// Together: each batch for all rows before the next batch, else each row whole in turn. The float
// path runs faster a row at a time, the double path, twice the bytes a sample and more often
// waiting on memory, with the rows together.
template <size_t Batch, bool Together, auto StoreBatch, class G>
ZV_AVX512 size_t each_row(const std::vector<G>& groups, const Columns& cols, const RowBlock& rows) {
  using Weights = RowWeights<typename G::Lane>;
  const G* const first = groups.data();
  const size_t batches = groups.size() / Batch;
  // Copies: a store through a byte pointer could alias the block, which would then be read again
  // for each batch.
  const uint32_t count = rows.count;
  RowTap tap[kRowsAtOnce + 1];
  uint8_t* out[kRowsAtOnce];
  Weights wy[kRowsAtOnce];
  for (uint32_t n = 0; n < count; ++n) {
    tap[n] = rows.tap[n];
    out[n] = rows.out[n];
    wy[n] = Weights(tap[n]);
  }
  tap[count] = rows.tap[count];
  auto store = [&](size_t b, uint32_t n) __attribute__((ZV_AVX512_TARGET)) {
    StoreBatch(first + b * Batch, cols, b * Batch * G::kLanes, tap[n], tap[n + 1], wy[n], out[n]);
  };
  if constexpr (Together) {
    for (size_t b = 0; b < batches; ++b)
      for (uint32_t n = 0; n < count; ++n) store(b, n);
  } else {
    for (uint32_t n = 0; n < count; ++n)
      for (size_t b = 0; b < batches; ++b) store(b, n);
  }
  return batches * Batch * G::kLanes;
}

// The double path: eight samples a group, out of a 32-byte window. Two groups make a store.
namespace in_double {

constexpr size_t kLanes = 8, kWindow = 32;
using Group8 = LiftedGroup<kLanes, double>;

// The formula from the products, truncated to 32 bits.
template <unsigned Bytes>
ZV_AVX512 __m256i group_values(const Group8& group, const Columns& cols, size_t k, const RowTap& r,
                               const RowWeights<double>& wy) {
  __m512d p[4];
  products<Bytes, kWindow>(group, cols, k, r, p);
  const __m512d value = p[0] * wy.first + p[1] * wy.first + p[2] * wy.second + p[3] * wy.second;
  return _mm512_maskz_cvttpd_epi32(kAll8, value);
}

// Two groups: at a halving they span a cache line of each source row.
template <unsigned Bytes>
ZV_AVX512 void store_pair(const Group8* groups, const Columns& cols, size_t k, const RowTap& r, const RowTap& next,
                          const RowWeights<double>& wy, uint8_t* out) {
  fetch_ahead(groups[0], next);
  fetch_ahead(groups[1], next);
  store16<Bytes>(out, k,
                 _mm512_maskz_inserti64x4(kAll8, _mm512_castsi256_si512(group_values<Bytes>(groups[0], cols, k, r, wy)),
                                          group_values<Bytes>(groups[1], cols, k + kLanes, r, wy), 1));
}

template <unsigned Bytes>
__attribute__((ZV_AVX512_TARGET)) size_t blend_groups(const std::vector<Group8>& groups, const Columns& cols,
                                                      const RowBlock& rows) {
  return each_row<2, true, store_pair<Bytes>>(groups, cols, rows);
}

}  // namespace in_double

// The float path: sixteen samples a group, out of a 64-byte window. The float value v' of a sample,
// worked with the row weights raised by 2^-21, is certified when the bound below puts the
// formula's value v in the unit interval of v'; a group with a lane it does not certify has its
// values worked in double after all.
//
// The bound. Every term of the formula is >= 0, so rounding each product and sum relatively by at
// most u leaves the value within a relative k u of the exact sum V of the terms (k roundings on a
// term's way). Double takes 5 (2 products, 3 sums): |v - V| <= 5.01 2^-53 V. Float rounds each
// weight once (a nonzero weight is at least 2^-53, so nothing is subnormal) and takes two more for
// each axis: v' is within 6.01 2^-24 of (1 + 2^-21) V, relatively. So v' (1 - 2^-20) <= v <= v',
// and when v' (1 - 2^-20), rounded down, truncates to the integer v' does, so does v (all are >= 0).
namespace in_float {

constexpr size_t kLanes = 16, kWindow = 64;
using Group16 = LiftedGroup<kLanes, float>;

// Half Half of sixteen lifted floats, as plain doubles.
template <int Half>
ZV_AVX512 __m512d half_as_double(const __m512& v) {
  return _mm512_maskz_cvtps_pd(kAll8, _mm512_maskz_extractf32x8_ps(kAll8, v, Half)) - kLift<float>;
}

// A group's values worked in double, truncated to 32 bits.
template <unsigned Bytes>
ZV_AVX512 __m512i certain_values(const Group16& group, const Columns& cols, size_t k, const RowTap& r) {
  __m512 s00, s01, s10, s11;
  lifted_samples<Bytes, kWindow>(group, cols, k, r.first, s00, s01);
  lifted_samples<Bytes, kWindow>(group, cols, k, r.second, s10, s11);
  const __m512d low_half[4] = {half_as_double<0>(s00), half_as_double<0>(s01), half_as_double<0>(s10),
                               half_as_double<0>(s11)};
  const __m512d high_half[4] = {half_as_double<1>(s00), half_as_double<1>(s01), half_as_double<1>(s10),
                                half_as_double<1>(s11)};
  __m512d low, high;
  blend_group(group, r, low_half, low);
  blend_group(group, r, high_half, high, kLanes / 2);
  return _mm512_maskz_inserti64x4(kAll8, _mm512_castsi256_si512(_mm512_maskz_cvttpd_epi32(kAll8, low)),
                                  _mm512_maskz_cvttpd_epi32(kAll8, high), 1);
}

// A group's values, truncated to 32 bits.
template <unsigned Bytes>
ZV_AVX512 __m512i group_values(const Group16& group, const Columns& cols, size_t k, const RowTap& r,
                               const RowWeights<float>& wy) {
  __m512 p[4];
  products<Bytes, kWindow>(group, cols, k, r, p);
  const __m512 approx = _mm512_fmadd_ps(p[2] + p[3], wy.second, (p[0] + p[1]) * wy.first);
  const __m512 low =
      _mm512_fnmadd_round_ps(approx, _mm512_set1_ps(0x1p-20f), approx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512i value = _mm512_maskz_cvttps_epi32(kAll16, approx);
  if (_mm512_cmpneq_epi32_mask(value, _mm512_maskz_cvttps_epi32(kAll16, low))) return certain_values<Bytes>(group, cols, k, r);
  return value;
}

// Two groups: at a halving they span a cache line of each source row.
template <unsigned Bytes>
ZV_AVX512 void store_pair(const Group16* groups, const Columns& cols, size_t k, const RowTap& r, const RowTap& next,
                          const RowWeights<float>& wy, uint8_t* out) {
  fetch_ahead(groups[0], next);
  store16<Bytes>(out, k, group_values<Bytes>(groups[0], cols, k, r, wy));
  store16<Bytes>(out, k + kLanes, group_values<Bytes>(groups[1], cols, k + kLanes, r, wy));
}

template <unsigned Bytes>
__attribute__((ZV_AVX512_TARGET)) size_t blend_groups(const std::vector<Group16>& groups, const Columns& cols,
                                                      const RowBlock& rows) {
  return each_row<2, false, store_pair<Bytes>>(groups, cols, rows);
}

}  // namespace in_float

#undef ZV_AVX512
#undef ZV_AVX512_TARGET

}  // namespace avx512

#endif

// A vector path: the group table once a frame, then a few rows at a time through its blend_groups.
template <unsigned Bytes, auto Groups, auto BlendGroups>
void resize_rows_in_groups(const Shrink<Bytes>& shrink) {
  const auto groups = Groups(shrink.cols, shrink.row_bytes);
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
  if (pixel::avx512_in_use()) {
    namespace in_float = avx512::in_float;
    namespace in_double = avx512::in_double;
    if constexpr (Bytes == 1)
      return resize_rows_in_groups<Bytes, avx512::lifted_groups<Bytes, in_float::kWindow, in_float::Group16>,
                                   in_float::blend_groups<Bytes>>(shrink);
    else
      return resize_rows_in_groups<Bytes, avx512::lifted_groups<Bytes, in_double::kWindow, in_double::Group8>,
                                   in_double::blend_groups<Bytes>>(shrink);
  }
  if (pixel::avx2_in_use())
    return resize_rows_in_groups<Bytes, groups_of<Bytes, avx2::kWindow, avx2::Group4>, avx2::blend_groups<Bytes>>(shrink);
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
