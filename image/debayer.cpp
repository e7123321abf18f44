// Bilinear demosaicing of a Bayer mosaic into blue, green, red samples; the outer frame of pixels
// is black.
//
// In place, rows are written from the bottom up. An output row is three times as long as a mosaic
// row, so output row y starts at or after the end of mosaic row y + 1, and writing it never touches a
// mosaic row still to be read: the same buffer can be source and destination without a scratch copy.
#include <type_traits>

#include "image/image_ops.h"
#include "image/isa_dispatch.h"
#include "image/sample.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

using pixel::load_sample;

enum Channel : unsigned { kBlue = 0, kGreen = 1, kRed = 2 };

// The three mosaic rows around output row y: above, at and below it.
struct Rows {
  const uint8_t* above;
  const uint8_t* at;
  const uint8_t* below;
};

// Sums of up to four samples plus rounding: 16 bits hold them for 8-bit samples, which doubles the
// pixels per vector.
template <unsigned Bytes>
using Sum = std::conditional_t<Bytes == 1, uint16_t, uint32_t>;

// The samples around one pixel.
template <unsigned Bytes>
struct Around {
  Sum<Bytes> own, left, right, up, down, diagonal_sum;
};

// Blue, green, red of one interior pixel. A row holds green and one other colour X (red or blue);
// the colour Y of the rows above and below is the third.
template <unsigned Bytes, bool IsGreen, bool XIsRed>
inline ZV_INLINE void demosaic_values(const Around<Bytes>& s, Sum<Bytes> bgr[3]) {
  constexpr unsigned x_channel = XIsRed ? kRed : kBlue;
  constexpr unsigned y_channel = XIsRed ? kBlue : kRed;
  if constexpr (IsGreen) {
    bgr[kGreen] = s.own;
    bgr[x_channel] = static_cast<Sum<Bytes>>((s.left + s.right + 1) >> 1);
    bgr[y_channel] = static_cast<Sum<Bytes>>((s.up + s.down + 1) >> 1);
  } else {
    bgr[x_channel] = s.own;
    bgr[kGreen] = static_cast<Sum<Bytes>>((s.left + s.right + s.up + s.down + 2) >> 2);
    bgr[y_channel] = static_cast<Sum<Bytes>>((s.diagonal_sum + 2) >> 2);
  }
}

// One pixel on its own (the first and last interior columns).
template <unsigned Bytes, bool IsGreen, bool XIsRed>
void demosaic_single(const Rows& m, size_t x, uint8_t* out) {
  auto at = [](const uint8_t* row, size_t i) { return static_cast<Sum<Bytes>>(load_sample<Bytes>(row, i)); };
  const Around<Bytes> s{at(m.at, x),
                        at(m.at, x - 1),
                        at(m.at, x + 1),
                        at(m.above, x),
                        at(m.below, x),
                        static_cast<Sum<Bytes>>(at(m.above, x - 1) + at(m.above, x + 1) + at(m.below, x - 1) +
                                                at(m.below, x + 1))};
  Sum<Bytes> bgr[3];
  demosaic_values<Bytes, IsGreen, XIsRed>(s, bgr);
  for (unsigned ch = 0; ch < 3; ++ch) pixel::store_sample<Bytes>(out, 3 * x + ch, bgr[ch]);
}

// Two neighbouring samples (an even column and the odd one after it) read as one word, so that every
// load of the pair loop is a unit-stride stream of words.
template <unsigned Bytes>
struct SamplePair {
  using Word = std::conditional_t<Bytes == 1, uint16_t, uint32_t>;
  static constexpr unsigned kShift = 8 * Bytes;
  static constexpr Word kMask = static_cast<Word>(pixel::kSampleMax<Bytes>);

  // Word of samples i and i + 1 of a row.
  static Word load(const uint8_t* row, size_t i) {
    Word w;
    std::memcpy(&w, row + i * Bytes, sizeof w);
    return w;
  }
  static Sum<Bytes> first(Word w) { return static_cast<Sum<Bytes>>(w & kMask); }
  static Sum<Bytes> second(Word w) { return static_cast<Sum<Bytes>>(w >> kShift); }
  // Stores samples a and b at index i and i + 1 of a row.
  static void store(uint8_t* row, size_t i, uint32_t a, uint32_t b) {
    const Word w = static_cast<Word>((a & kMask) | (b << kShift));
    std::memcpy(row + i * Bytes, &w, sizeof w);
  }
};

// The pixels at columns 2k and 2k + 1, from the mosaic samples 2k - 1 .. 2k + 2 of the three rows.
template <unsigned Bytes, bool GreenAtEven, bool XIsRed>
inline ZV_INLINE void demosaic_pair(const Rows& m, size_t k, uint8_t* out) {
  using P = SamplePair<Bytes>;
  const size_t x = 2 * k;
  const auto a_left = P::load(m.above, x - 1), a_mid = P::load(m.above, x), a_right = P::load(m.above, x + 1);
  const auto b_left = P::load(m.at, x - 1), b_mid = P::load(m.at, x), b_right = P::load(m.at, x + 1);
  const auto c_left = P::load(m.below, x - 1), c_mid = P::load(m.below, x), c_right = P::load(m.below, x + 1);
  using S = Sum<Bytes>;
  const Around<Bytes> even{P::first(b_mid),  P::first(b_left), P::second(b_mid), P::first(a_mid), P::first(c_mid),
                           static_cast<S>(P::first(a_left) + P::second(a_mid) + P::first(c_left) + P::second(c_mid))};
  const Around<Bytes> odd{P::second(b_mid), P::first(b_mid), P::second(b_right), P::second(a_mid), P::second(c_mid),
                          static_cast<S>(P::first(a_mid) + P::second(a_right) + P::first(c_mid) + P::second(c_right))};
  S e[3], o[3];
  demosaic_values<Bytes, GreenAtEven, XIsRed>(even, e);
  demosaic_values<Bytes, !GreenAtEven, XIsRed>(odd, o);
  P::store(out, 3 * x, e[kBlue], e[kGreen]);
  P::store(out, 3 * x + 2, e[kRed], o[kBlue]);
  P::store(out, 3 * x + 4, o[kGreen], o[kRed]);
}

// Interior of one output row (columns 1 .. width - 2): column 1 alone, then pairs starting at even
// columns, then column width - 2 alone when it starts a pair.
template <unsigned Bytes, bool GreenAtEven, bool XIsRed>
inline ZV_INLINE void demosaic_row(const Rows& m, size_t width, uint8_t* out) {
  demosaic_single<Bytes, !GreenAtEven, XIsRed>(m, 1, out);
  const size_t pairs = (width - 3) / 2;
  pixel::blocked(pairs, [&](size_t k) ZV_INLINE { demosaic_pair<Bytes, GreenAtEven, XIsRed>(m, k + 1, out); });
  if (width % 2 == 0 && width > 3) demosaic_single<Bytes, GreenAtEven, XIsRed>(m, width - 2, out);
}

// Colours of the top-left 2 x 2 cell per pattern code 1..4, row by row.
constexpr Channel kCell[4][2][2] = {
    {{kGreen, kBlue}, {kRed, kGreen}},
    {{kGreen, kRed}, {kBlue, kGreen}},
    {{kRed, kGreen}, {kGreen, kBlue}},
    {{kBlue, kGreen}, {kGreen, kRed}},
};

// Output rows 1 .. height - 2: top down, which the hardware prefetcher follows best, or bottom up
// when the output is the mosaic's own buffer.
template <unsigned Bytes>
struct DemosaicInterior {
  static ZV_INLINE void run(const uint8_t* src, uint8_t* dst, size_t width, size_t height, uint8_t pattern) {
    const size_t in_stride = width * Bytes;
    const size_t out_stride = 3 * width * Bytes;
    const bool bottom_up = src == dst;
    for (size_t i = 1; i + 1 < height; ++i) {
      const size_t y = bottom_up ? height - 1 - i : i;
      const Rows m{src + (y - 1) * in_stride, src + y * in_stride, src + (y + 1) * in_stride};
      uint8_t* out = dst + y * out_stride;
      const Channel* colours = kCell[pattern - 1][y % 2];
      const bool green_at_even = colours[0] == kGreen;
      const bool x_is_red = colours[0] == kRed || colours[1] == kRed;
      if (green_at_even)
        x_is_red ? demosaic_row<Bytes, true, true>(m, width, out) : demosaic_row<Bytes, true, false>(m, width, out);
      else
        x_is_red ? demosaic_row<Bytes, false, true>(m, width, out) : demosaic_row<Bytes, false, false>(m, width, out);
      std::memset(out, 0, 3 * Bytes);
      std::memset(out + out_stride - 3 * Bytes, 0, 3 * Bytes);
    }
  }
};

}  // namespace

void DebayerImage(image::ConstFrameView mosaic, uint8_t pattern, image::Bytes out) {
  const uint8_t* src = mosaic.data;
  uint8_t* dst = out.data();
  const uint32_t width = mosaic.width, height = mosaic.height, bits = mosaic.bits;
  if (pattern < kBayerGB_RG || pattern > kBayerBG_GR || (bits != 8 && bits != 16)) return;
  if (width == 0 || height == 0) return;
  const unsigned bytes = bits / 8;
  const uint64_t in_bytes = pixel::frame_bytes(width, height, bytes);
  const uint64_t out_bytes = 3 * in_bytes;
  if (!pixel::buffer_fits("ZORBASE", "DebayerImage", "mosaic", src, mosaic.bytes, in_bytes) ||
      !pixel::buffer_fits("ZORBASE", "DebayerImage", "output", dst, out.size(), out_bytes))
    return;
  if (src != dst && pixel::overlaps(src, in_bytes, dst, out_bytes)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|DebayerImage|mosaic and output overlap");
    return;
  }
  const size_t out_stride = 3 * size_t{width} * bytes;
  // Bottom row first and top row last: see the note at the top of the file.
  std::memset(dst + (height - 1) * out_stride, 0, out_stride);
  if (height >= 3 && width >= 3) {
    if (bytes == 1)
      pixel::run_kernel<DemosaicInterior<1>>(src, dst, size_t{width}, size_t{height}, pattern);
    else
      pixel::run_kernel<DemosaicInterior<2>>(src, dst, size_t{width}, size_t{height}, pattern);
  } else {
    std::memset(dst + out_stride, 0, (height > 2 ? height - 2 : 0) * out_stride);
  }
  std::memset(dst, 0, out_stride);
}

}  // namespace zv
