#include "cameras/ccd/readout_conversions.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv::ccd {
namespace {

constexpr const char* kTag = "ZOROLDBASE";

using Scratch = std::unique_ptr<uint8_t[]>;

// A readout sample, most significant byte first.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint16_t add_saturated(uint32_t a, uint32_t b) { return static_cast<uint16_t>(std::min(a + b, 0xFFFFu)); }

// Sample counts in 64 bits that stick at the maximum instead of wrapping, so that an absurd geometry
// is refused by the size check rather than slipping under it.
uint64_t mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
uint64_t add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t image_samples(image::FrameView raw) { return uint64_t{raw.width} * raw.height; }

// Logs a geometry the conversion cannot produce.
bool geometry(const char* function, image::FrameView raw, bool ok, const char* why) {
  if (!ok)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%ux%u frame refused: %s", kTag, function, raw.width, raw.height, why);
  return ok;
}

// True when the buffer holds `read` readout samples and `written` image samples; logged otherwise.
// No buffer is no readout, even for an empty image: the copies below take a real address.
bool fits(const char* function, image::FrameView raw, uint64_t read, uint64_t written) {
  if (raw.data == nullptr) return geometry(function, raw, false, "no buffer");
  return pixel::has_depth(kTag, function, raw.bits, 16) &&
         pixel::buffer_fits(kTag, function, "readout", raw.data, raw.bytes, mul(2, std::max(read, written)));
}

// out[i] = readout sample in[i] in host order. In place the input must lie at or ahead of the output.
void restore(uint8_t* out, const uint8_t* in, uint64_t n) {
  pixel::blocked(n, [=](size_t i) { pixel::store16(out + 2 * i, be16(in + 2 * i)); });
}

bool restore_after(const char* function, image::FrameView raw, uint32_t skip) {
  const uint64_t n = image_samples(raw);
  if (!fits(function, raw, add(skip, n), n)) return false;
  restore(raw.data, raw.data + 2 * uint64_t{skip}, n);
  return true;
}

// Pixel i from readout samples Taps*i .. Taps*i + Taps - 1: their mean rounded down, or their sum
// saturated. Pixel i lies at or before every sample it reads, so this runs in place.
template <unsigned Taps, bool Average>
bool bin_neighbours(const char* function, image::FrameView raw, uint32_t skip) {
  const uint64_t n = image_samples(raw);
  if (!fits(function, raw, add(skip, mul(Taps, n)), n)) return false;
  uint8_t* out = raw.data;
  const uint8_t* in = raw.data + 2 * uint64_t{skip};
  pixel::blocked(n, [=](size_t i) {
    uint32_t sum = 0;
    for (unsigned t = 0; t < Taps; ++t) sum += be16(in + 2 * (Taps * i + t));
    pixel::store16(out + 2 * i, static_cast<uint16_t>(Average ? sum / Taps : std::min(sum, 0xFFFFu)));
  });
  return true;
}

// Converts `lines` readout lines of `line` samples in place: line k is read from skip + k * line and
// becomes image samples k * line .. k * line + line - 1, which may overlap it, so it is copied out
// first. convert(out, in) gets the line's image place and its copy.
template <class Convert>
void by_lines(image::FrameView raw, uint32_t skip, uint64_t line, uint64_t lines, Convert convert) {
  const Scratch copy = std::make_unique_for_overwrite<uint8_t[]>(2 * line);
  const uint8_t* in = raw.data + 2 * uint64_t{skip};
  for (uint64_t k = 0; k < lines; ++k) {
    std::memcpy(copy.get(), in + 2 * k * line, 2 * line);
    convert(raw.data + 2 * k * line, copy.get());
  }
}

// One line pair of W groups (p, q) into rows 2k and 2k + 1 (2W samples at `rows`).
void split_pair(uint8_t* rows, const uint8_t* in, uint64_t w, LineSplit order) {
  uint8_t* even = rows;
  uint8_t* odd = rows + 2 * w;
  if (order == LineSplit::kLarch) {
    pixel::blocked(w, [=](size_t c) {
      pixel::store16(even + 2 * c, be16(in + 4 * c));
      pixel::store16(odd + 2 * c, be16(in + 4 * c + 2));
    });
    return;
  }
  pixel::blocked(w, [=](size_t c) { pixel::store16(odd + 2 * c, be16(in + 4 * c)); });
  // Each q goes one pixel right of its column, the last one onto the odd row's pixel 0.
  pixel::blocked(w, [=](size_t c) { pixel::store16(even + 2 * (c + 1), be16(in + 4 * c + 2)); });
  if (w > 0) pixel::store16(even, 0);  // a line of no pixels has no pixel 0 to clear
}

// The split readout: W x rows host-order samples, the rows past the line pairs 0.
Scratch split_readout(image::FrameView raw, uint32_t skip, uint64_t w, const SplitReadout& split) {
  Scratch d = std::make_unique_for_overwrite<uint8_t[]>(2 * w * split.rows);
  const uint8_t* in = raw.data + 2 * uint64_t{skip};
  for (uint64_t k = 0; k < split.line_pairs; ++k) split_pair(d.get() + 4 * k * w, in + 4 * k * w, w, split.order);
  const uint64_t filled = 2 * uint64_t{split.line_pairs};
  std::memset(d.get() + 2 * w * filled, 0, 2 * w * (split.rows - filled));
  return d;
}

// Row r of the sub-image at `corner` of a split readout of width w.
const uint8_t* sub_image_row(const Scratch& d, uint64_t w, Corner corner, uint64_t r) {
  return d.get() + 2 * ((corner.y + r) * w + corner.x);
}

// True when the split readout of width w holds its line pairs and a (half x height) sub-image at each
// corner.
bool layout_fits(const SplitReadout& split, uint64_t w, uint64_t half, uint64_t height,
                 std::initializer_list<Corner> corners) {
  if (2 * uint64_t{split.line_pairs} > split.rows) return false;
  return std::all_of(corners.begin(), corners.end(),
                     [&](Corner c) { return c.x + half <= w && c.y + height <= split.rows; });
}

}  // namespace

bool drop_and_swap(image::FrameView raw, uint32_t skip) { return restore_after("drop_and_swap", raw, skip); }

bool swap_samples(image::FrameView raw) { return restore_after("swap_samples", raw, 0); }

bool pair_average(image::FrameView raw, uint32_t skip) { return bin_neighbours<2, true>("pair_average", raw, skip); }

bool pair_sum(image::FrameView raw, uint32_t skip) { return bin_neighbours<2, false>("pair_sum", raw, skip); }

bool quad_sum(image::FrameView raw, uint32_t skip) { return bin_neighbours<4, false>("quad_sum", raw, skip); }

bool two_fields(image::FrameView raw, uint32_t skip) {
  const uint64_t w = raw.width;
  const uint64_t n = image_samples(raw);
  if (!fits("two_fields", raw, add(skip, n), n)) return false;
  const Scratch image = std::make_unique_for_overwrite<uint8_t[]>(2 * n);
  const uint8_t* in = raw.data + 2 * uint64_t{skip};
  const uint64_t even_rows = (uint64_t{raw.height} + 1) / 2;
  for (uint64_t r = 0; r < raw.height; ++r) {
    const uint64_t line = r % 2 == 0 ? r / 2 : even_rows + r / 2;
    restore(image.get() + 2 * r * w, in + 2 * line * w, w);
  }
  std::memcpy(raw.data, image.get(), 2 * n);
  return true;
}

bool line_pair_split(image::FrameView raw, uint32_t skip) {
  const uint64_t w = raw.width;
  // Row 2k + 1 starts one pixel before row 2k's end: a line of no pixels has no such pixel.
  if (!geometry("line_pair_split", raw, w > 0 && w % 2 == 0 && raw.height % 2 == 0, "no, odd width or odd height"))
    return false;
  const uint64_t n = image_samples(raw);
  if (!fits("line_pair_split", raw, add(skip, n), n)) return false;
  by_lines(raw, skip, 2 * w, raw.height / 2, [w](uint8_t* rows, const uint8_t* in) {
    pixel::blocked(w / 2, [=](size_t j) {
      pixel::store16(rows + 4 * j, be16(in + 8 * j + 4));
      pixel::store16(rows + 4 * j + 2, be16(in + 8 * j + 6));
    });
    // Row 2k + 1 starts one pixel early: group 0's a overwrites row 2k's last pixel.
    uint8_t* odd = rows + 2 * (w - 1);
    pixel::blocked(w / 2, [=](size_t j) {
      pixel::store16(odd + 4 * j, be16(in + 8 * j));
      pixel::store16(odd + 4 * j + 2, be16(in + 8 * j + 2));
    });
    pixel::store16(rows + 2 * (2 * w - 1), 0);
  });
  return true;
}

bool line_split(image::FrameView raw, uint32_t skip, LineSplit order) {
  const uint64_t w = raw.width;
  if (!geometry("line_split", raw, raw.height % 2 == 0, "odd height")) return false;
  const uint64_t n = image_samples(raw);
  if (!fits("line_split", raw, add(skip, n), n)) return false;
  by_lines(raw, skip, 2 * w, raw.height / 2, [=](uint8_t* rows, const uint8_t* in) { split_pair(rows, in, w, order); });
  return true;
}

bool four_output_recombination(image::FrameView raw, uint32_t skip, const FourOutputLayout& layout) {
  const char* function = "four_output_recombination";
  const uint64_t w = raw.width;
  const uint64_t half = w / 2;
  const uint64_t h = raw.height / 2;
  if (!geometry(function, raw, w % 2 == 0 && raw.height % 2 == 0, "odd width or height") ||
      !geometry(function, raw, layout_fits(layout.split, w, half, h, {layout.a, layout.b, layout.c, layout.e}),
                "outputs outside the readout"))
    return false;
  if (!fits(function, raw, add(skip, mul(2 * w, layout.split.line_pairs)), image_samples(raw))) return false;
  const Scratch d = split_readout(raw, skip, w, layout.split);
  auto row = [&](Corner c, uint64_t r) { return sub_image_row(d, w, c, r); };
  for (uint64_t r = 0; r < h; ++r) {
    const uint8_t* b = row(layout.b, r);
    const uint8_t* c = row(layout.c, h - 1 - r);
    const uint8_t* a = row(layout.a, h - 1 - r);
    const uint8_t* e = row(layout.e, r);
    uint8_t* even = raw.data + 4 * r * w;
    uint8_t* odd = even + 2 * w;
    pixel::blocked(half, [=](size_t j) {
      pixel::store16(even + 4 * j, pixel::load16(b + 2 * j));
      pixel::store16(even + 4 * j + 2, pixel::load16(c + 2 * j));
      pixel::store16(odd + 4 * j, pixel::load16(a + 2 * j));
      pixel::store16(odd + 4 * j + 2, pixel::load16(e + 2 * j));
    });
  }
  return true;
}

bool halves(image::FrameView raw, uint32_t skip, const HalvesLayout& layout) {
  const char* function = "halves";
  const uint64_t half = layout.pair_sum ? 2 * uint64_t{raw.width} : raw.width;
  const uint64_t w = 2 * half;
  const uint64_t h = raw.height;
  if (!geometry(function, raw, layout_fits(layout.split, w, half, h, {layout.left, layout.right}),
                "halves outside the readout"))
    return false;
  if (!fits(function, raw, add(skip, mul(2 * w, layout.split.line_pairs)), image_samples(raw))) return false;
  const Scratch d = split_readout(raw, skip, w, layout.split);
  auto row = [&](Corner c, uint64_t r) { return sub_image_row(d, w, c, r); };
  for (uint64_t r = 0; r < h; ++r) {
    const uint8_t* left = row(layout.left, h - 1 - r);
    const uint8_t* right = row(layout.right, r);
    uint8_t* out = raw.data + 2 * r * raw.width;
    auto sum = [=](size_t c) { return add_saturated(pixel::load16(left + 2 * c), pixel::load16(right + 2 * c)); };
    if (layout.pair_sum)
      pixel::blocked(raw.width, [=](size_t c) { pixel::store16(out + 2 * c, add_saturated(sum(2 * c), sum(2 * c + 1))); });
    else
      pixel::blocked(raw.width, [=](size_t c) { pixel::store16(out + 2 * c, sum(c)); });
  }
  return true;
}

}  // namespace zv::ccd
