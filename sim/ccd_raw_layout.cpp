#include "sim/ccd_raw_layout.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "sim/pattern.h"

namespace zv::sim {
namespace {

constexpr uint32_t kSceneModulus = 4001;  // prime: no row or column step divides it
constexpr uint32_t kSceneFloor = 64;
constexpr uint32_t kStepX = 5, kStepY = 67, kStepFrame = 97;
constexpr uint32_t kInverseStepX = 3201;  // 5 x 3201 = 1 (mod 4001)

// What the camera sends where the host takes no image: the ExtraPixels ahead of the readout, the
// readout places outside every sub-image, the sample a split overwrites. A dark level far above
// the scene with a ramp in it, so that any of them reaching the image shows at once.
uint16_t dark(uint64_t i) { return static_cast<uint16_t>(0xC000 | (i & 0x0FFF)); }

uint16_t clip(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF)); }

struct Grid {
  uint32_t w = 0, h = 0;
  std::vector<uint16_t> v;
  Grid(uint32_t width, uint32_t height) : w(width), h(height), v(size_t{width} * height) {}
  bool holds(uint64_t x, uint64_t y) const { return x < w && y < h; }
  uint16_t get(uint64_t x, uint64_t y) const { return holds(x, y) ? v[y * w + x] : 0; }
  void set(uint64_t x, uint64_t y, uint16_t value) {
    if (holds(x, y)) v[y * w + x] = value;
  }
};

// Samples go out most significant byte first unless the camera sends the low byte first; nothing
// is written past the readout.
class Wire {
 public:
  Wire(uint8_t* at, uint64_t samples, bool lsb_first) : at_(at), left_(samples), first_(lsb_first ? 0 : 8) {}
  void put(uint16_t v) {
    if (left_ == 0) return;
    *at_++ = static_cast<uint8_t>(v >> first_);
    *at_++ = static_cast<uint8_t>(v >> (8 - first_));
    --left_;
  }
  void put(const uint16_t* v, uint64_t n) {
    n = std::min(n, left_);
    for (uint64_t i = 0; i < n; ++i) {
      at_[2 * i] = static_cast<uint8_t>(v[i] >> first_);
      at_[2 * i + 1] = static_cast<uint8_t>(v[i] >> (8 - first_));
    }
    at_ += 2 * n;
    left_ -= n;
  }
  // A readout longer than its layout ends in dark samples.
  void finish() {
    for (uint64_t i = 0; left_ > 0; ++i) put(dark(i));
  }

 private:
  uint8_t* at_;
  uint64_t left_;
  uint32_t first_;  // shift of the byte sent first
};

struct Scene {
  uint64_t frame = 0;
  uint32_t gain = 1;
};

// Every sensor row is a window of one sequence: the scene is floor + (5x + c) mod 4001 with c
// depending on the row and the frame, and 5 is invertible, so row y is P[i] = floor + 5i mod 4001
// from i = c / 5. Rows are then copies.
class SceneRows {
 public:
  SceneRows(uint32_t width, const Scene& scene) : frame_(scene.frame), sequence_(size_t{kSceneModulus} + width) {
    for (size_t i = 0; i < sequence_.size(); ++i)
      sequence_[i] = static_cast<uint16_t>((kSceneFloor + kStepX * i % kSceneModulus) * scene.gain);
  }
  const uint16_t* row(uint64_t y) const {
    const uint64_t c = (kStepY * y + kStepFrame * frame_) % kSceneModulus;
    return sequence_.data() + c * kInverseStepX % kSceneModulus;
  }

 private:
  uint64_t frame_;
  std::vector<uint16_t> sequence_;
};

// The charge of bx x by sensor pixels per sample, from sensor row `row0`.
Grid binned(uint32_t w, uint32_t h, uint32_t bx, uint32_t by, uint64_t row0, const Scene& scene) {
  Grid g(w, h);
  const SceneRows rows(w * bx, scene);
  if (bx == 1 && by == 1) {
    for (uint32_t y = 0; y < h; ++y) std::copy_n(rows.row(row0 + y), w, g.v.begin() + ptrdiff_t{y} * w);
    return g;
  }
  // Raw pointers and no call per pixel: the simulator runs unoptimised in the sanitizer builds.
  std::vector<uint32_t> column_sums(size_t{w} * bx);
  uint32_t* sums = column_sums.data();
  const size_t line = column_sums.size();
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(column_sums.begin(), column_sums.end(), 0);
    for (uint32_t i = 0; i < by; ++i) {
      const uint16_t* row = rows.row(row0 + uint64_t{by} * y + i);
      for (size_t k = 0; k < line; ++k) sums[k] += row[k];
    }
    uint16_t* out = g.v.data() + size_t{y} * w;
    const uint32_t* block = sums;
    for (uint32_t x = 0; x < w; ++x, block += bx) {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < bx; ++j) sum += block[j];
      out[x] = clip(sum);
    }
  }
  return g;
}

// The host's combination of `group` neighbours of a line into one pixel.
Grid grouped(Grid in, uint32_t group, bool average) {
  if (group <= 1) return in;
  Grid out(in.w / group, in.h);
  uint16_t* to = out.v.data();
  for (uint32_t y = 0; y < out.h; ++y) {
    const uint16_t* from = in.v.data() + size_t{y} * in.w;
    for (uint32_t x = 0; x < out.w; ++x, from += group) {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < group; ++j) sum += from[j];
      *to++ = average ? static_cast<uint16_t>(sum / group) : clip(sum);
    }
  }
  return out;
}

void send_rows(const Grid& g, Wire& wire) { wire.put(g.v.data(), g.v.size()); }

void send_two_fields(const Grid& g, Wire& wire) {
  for (uint32_t first : {0u, 1u})
    for (uint32_t y = first; y < g.h; y += 2) wire.put(g.v.data() + size_t{y} * g.w, g.w);
}

// Row 2k as (c, d) of each group of four, row 2k + 1 as (a, b) one pixel to the left; a of the
// first group is row 2k's last pixel, so row 2k + 1's last pixel is never sent. The host writes
// the last group's d before that a replaces it: the camera sends dark there.
void send_line_pairs(Grid& image, Wire& wire) {
  const uint32_t w = image.w;
  if (w == 0) return;
  std::vector<uint16_t> line(size_t{w / 2} * 4);
  for (uint32_t k = 0; 2 * k + 1 < image.h; ++k) {
    const uint16_t* even = image.v.data() + size_t{2 * k} * w;
    uint16_t* odd = image.v.data() + size_t{2 * k + 1} * w;
    uint16_t* at = line.data();
    for (uint32_t j = 0; j < w / 2; ++j) {
      *at++ = j == 0 ? even[w - 1] : odd[2 * j - 1];
      *at++ = odd[2 * j];
      *at++ = even[2 * j];
      *at++ = j + 1 == w / 2 ? dark(j) : even[2 * j + 1];
    }
    wire.put(line.data(), line.size());
    odd[w - 1] = 0;
  }
}

// The readout image d sent as line pairs of (p, q) groups.
void send_split(const Grid& d, bool shifted, Wire& wire) {
  const uint32_t w = d.w;
  if (w == 0) return;
  std::vector<uint16_t> pair(2 * size_t{w});
  for (uint32_t k = 0; 2 * k + 1 < d.h; ++k) {
    const uint16_t* even = d.v.data() + size_t{2 * k} * w;
    const uint16_t* odd = even + w;
    for (uint32_t c = 0; c < w; ++c) {
      pair[2 * c] = shifted ? odd[c] : even[c];
      pair[2 * c + 1] = shifted ? (c + 1 < w ? even[c + 1] : odd[0]) : odd[c];
    }
    if (shifted) pair[0] = dark(k);  // replaced by the last q on the host
    wire.put(pair.data(), pair.size());
  }
}

// Where row r of a sub-image starts in d (upside down: counted from its bottom); none where d has
// no such row. The caller has checked that the sub-image's columns fit.
std::optional<size_t> sub_row(const Grid& d, CcdCorner at, uint32_t height, bool upside_down, uint32_t r) {
  const uint64_t y = uint64_t{at.y} + (upside_down ? height - 1 - r : r);
  if (y >= d.h) return std::nullopt;
  return y * d.w + at.x;
}

// What the host's split leaves of d: nothing beyond the line pairs it takes, and nothing in the
// places the split never fills.
void keep_what_the_host_takes(Grid& d, uint32_t pairs, bool shifted) {
  for (uint64_t y = uint64_t{pairs} * 2; y < d.h; ++y)
    std::fill_n(d.v.begin() + static_cast<ptrdiff_t>(y * d.w), d.w, 0);
  if (shifted)
    for (uint32_t y = 0; y < d.h; y += 2) d.set(0, y, 0);
}

Grid four_outputs(const CcdOutputs& o, uint32_t line, uint32_t lines, const Scene& seen, Wire& wire) {
  const uint32_t sw = o.sub_width, sh = o.sub_height;
  const Grid scene = binned(2 * sw, 2 * sh, 1, 1, 0, seen);
  Grid d(line, lines);
  for (size_t i = 0; i < d.v.size(); ++i) d.v[i] = dark(i);
  for (const CcdCorner at : {o.a, o.b, o.c, o.e})
    if (uint64_t{at.x} + sw > line) return Grid(2 * sw, 2 * sh);  // outputs the readout cannot hold
  // Each output's sub-image in turn. C's last column is E's first: the camera sends one sample
  // there, E's.
  const auto place = [&](CcdCorner at, bool upside_down, uint32_t dx, uint32_t dy) {
    for (uint32_t r = 0; r < sh; ++r) {
      const uint16_t* src = scene.v.data() + size_t{2 * r + dy} * scene.w + dx;
      if (const auto at_row = sub_row(d, at, sh, upside_down, r))
        for (uint32_t j = 0; j < sw; ++j) d.v[*at_row + j] = src[2 * j];
    }
  };
  place(o.a, true, 0, 1);
  place(o.b, false, 0, 0);
  place(o.c, true, 1, 0);
  place(o.e, false, 1, 1);
  send_split(d, o.shifted_split, wire);
  keep_what_the_host_takes(d, lines / 2, o.shifted_split);
  Grid image(2 * sw, 2 * sh);
  const auto take = [&](CcdCorner at, bool upside_down, uint32_t dx, uint32_t dy) {
    for (uint32_t r = 0; r < sh; ++r) {
      uint16_t* dst = image.v.data() + size_t{2 * r + dy} * image.w + dx;
      if (const auto at_row = sub_row(d, at, sh, upside_down, r))
        for (uint32_t j = 0; j < sw; ++j) dst[2 * j] = d.v[*at_row + j];
    }
  };
  take(o.b, false, 0, 0);
  take(o.c, true, 1, 0);
  take(o.a, true, 0, 1);
  take(o.e, false, 1, 1);
  return image;
}

// The two amplifiers' horizontal bin: image column x is sensor columns 2x (read by the left
// amplifier, upside down) and 2x + 1 (the right one), each already binned by rows on the chip.
Grid halves(const CcdOutputs& o, const CcdBinMode& mode, uint32_t line, uint32_t lines, const Scene& scene,
            Wire& wire) {
  const CcdHalves& h = *mode.halves;
  const uint32_t hw = h.width;
  if (uint64_t{h.left.x} + hw > line || uint64_t{h.right.x} + hw > line) return Grid(hw / mode.group, h.height);
  const Grid columns = binned(2 * hw, h.height, 1, mode.by, 0, scene);
  Grid d(line, lines);
  for (size_t i = 0; i < d.v.size(); ++i) d.v[i] = dark(i);
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint16_t* src = columns.v.data() + size_t{y} * columns.w;
    if (const auto left = sub_row(d, h.left, h.height, true, y))
      for (uint32_t x = 0; x < hw; ++x) d.v[*left + x] = src[2 * x];
    if (const auto right = sub_row(d, h.right, h.height, false, y))
      for (uint32_t x = 0; x < hw; ++x) d.v[*right + x] = src[2 * x + 1];
  }
  send_split(d, o.shifted_split, wire);
  keep_what_the_host_takes(d, h.pairs, o.shifted_split);
  Grid image(hw, h.height);
  for (uint32_t y = 0; y < h.height; ++y) {
    const auto left = sub_row(d, h.left, h.height, true, y);
    const auto right = sub_row(d, h.right, h.height, false, y);
    for (uint32_t x = 0; x < hw; ++x)
      image.v[size_t{y} * hw + x] = clip(uint32_t{left ? d.v[*left + x] : uint16_t{0}} + (right ? d.v[*right + x] : 0));
  }
  return grouped(std::move(image), mode.group, mode.average);
}

Grid strip(const CcdOutputs& o, uint64_t samples, uint64_t row0, const Scene& scene, Wire& wire) {
  const uint32_t w = o.strip_width == 0 ? 1 : o.strip_width;
  Grid d = binned(w, static_cast<uint32_t>(samples / (2 * uint64_t{w})) * 2, 1, 1, row0, scene);
  send_split(d, o.shifted_split, wire);
  keep_what_the_host_takes(d, d.h / 2, o.shifted_split);
  return d;
}

Grid pattern_rows(uint32_t w, uint32_t h, uint64_t frame, Wire& wire) {
  Grid g(w, h);
  uint16_t* at = g.v.data();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) *at++ = pattern16(x, y, frame);
  send_rows(g, wire);
  return g;
}

CcdBinMode mode_of(const CcdRawLayout& layout, uint8_t hbin, uint8_t vbin) {
  const auto it = std::ranges::find_if(layout.modes, [&](const CcdBinMode& m) { return m.hbin == hbin && m.vbin == vbin; });
  if (it != layout.modes.end()) return *it;
  if (layout.bins_on_chip)
    return {.hbin = hbin, .vbin = vbin, .bx = hbin == 0 ? uint8_t{1} : hbin, .by = vbin == 0 ? uint8_t{1} : vbin};
  return {.hbin = hbin, .vbin = vbin};  // bins the model does not know: plain rows, unbinned
}

Grid readout(const CcdRawLayout& layout, const RegisterPacketFields& f, const Scene& scene, Wire& wire) {
  const uint32_t line = f.line_size, lines = f.vertical_size;
  if (layout.modes.empty()) return pattern_rows(line, lines, scene.frame, wire);
  const CcdBinMode mode = mode_of(layout, f.hbin, f.vbin);
  // A window or focus strip starts SKIP_TOP lines down the sensor.
  const uint64_t row0 = layout.skip_top_in_sensor_lines ? uint64_t{f.skip_top} : uint64_t{f.skip_top} * mode.by;
  const CcdOutputs* outputs = layout.outputs;
  switch (mode.order) {
    case CcdOrder::FourOutputs:
      if (outputs) return four_outputs(*outputs, line, lines, scene, wire);
      break;
    case CcdOrder::Halves:
      if (outputs && mode.halves) return halves(*outputs, mode, line, lines, scene, wire);
      break;
    case CcdOrder::LineSplit:
      if (outputs) return strip(*outputs, uint64_t{line} * lines, uint64_t{f.skip_top} * 2, scene, wire);
      break;
    case CcdOrder::LinePairs: {
      Grid image = binned(line / 2, lines * 2, 1, 1, row0 * 2, scene);
      send_line_pairs(image, wire);
      return image;
    }
    case CcdOrder::TwoFields: {
      Grid image = binned(line, lines, mode.bx, mode.by, row0, scene);
      send_two_fields(image, wire);
      return image;
    }
    case CcdOrder::Rows:
      break;
  }
  Grid samples = binned(line, lines, mode.bx, mode.by, row0, scene);
  send_rows(samples, wire);
  return grouped(std::move(samples), mode.group, mode.average);
}

}  // namespace

uint16_t ccd_scene(uint32_t x, uint32_t y, uint64_t frame) {
  return static_cast<uint16_t>(kSceneFloor + (kStepX * uint64_t{x} + kStepY * uint64_t{y} + kStepFrame * frame) %
                                                 kSceneModulus);
}

CcdReadout make_ccd_readout(const CcdRawLayout& layout, const RegisterPacketFields& f, uint64_t filler,
                            uint64_t frame, uint32_t scene_gain, size_t lead, size_t tail) {
  CcdReadout r;
  r.bytes.assign(lead + f.image_bytes() + filler + tail, 0);
  uint8_t* const sent = r.bytes.data() + lead;
  Wire extra(sent, f.extra_pixels, layout.lsb_first);
  extra.finish();
  Wire wire(sent + uint64_t{f.extra_pixels} * 2, uint64_t{f.line_size} * f.vertical_size, layout.lsb_first);
  Grid image = readout(layout, f, Scene{frame, scene_gain}, wire);
  wire.finish();
  r.width = image.w;
  r.height = image.h;
  r.image = std::move(image.v);
  return r;
}

}  // namespace zv::sim
