/*
 * Computes test frames sample by sample and delivers them in two forms, the raster a host should
 * end up with and the byte stream the camera sends. Both start from plain_rows, which takes its
 * values from sensor_sample. For the stream, WireFrame turns and interleaves one run at a time and
 * keeps the last one built, so reading in order builds each run once. The frame number goes over
 * the finished samples in both forms.
 */
#include "sim/lowlevel_frame.h"

#include <algorithm>
#include <cstring>

#include "sim/pattern.h"

namespace zv::sim {
namespace {

void put_sample(uint8_t* dst, uint16_t v, unsigned bytes_per_pixel) {
  if (bytes_per_pixel == 1) {
    dst[0] = static_cast<uint8_t>(v);
    return;
  }
  dst[0] = static_cast<uint8_t>(v >> 8);
  dst[1] = static_cast<uint8_t>(v & 0xFF);
}

// Rows [first, first + count) of the frame in raster order. Along an image row the pattern
// repeats every 256 pixels (the mosaic's period divides it), so one period is built per row and
// copied: a frame costs about a memcpy per byte.
void plain_rows(const FrameShape& s, uint32_t first, uint32_t count, uint8_t* dst) {
  const unsigned p = s.bytes_per_pixel();
  const LowLevelModel& m = *s.model;
  uint8_t period[256 * 2];
  for (uint32_t r = first; r < first + count; ++r) {
    // The trim rows lead every frame; the window moves only the image rows after them.
    const uint32_t row = r < m.trim_top ? r : s.first_row + r;
    // A trim row is written wholly sample by sample; in other rows only the overscan columns are,
    // since their dark level must not enter the period copied over the image.
    const uint32_t left = std::min(s.width, row < m.trim_top ? s.width : m.trim_left);
    for (uint32_t x = 0; x < left; ++x, dst += p) put_sample(dst, sensor_sample(m, x, row, s.number, s.bits), p);
    if (left == s.width) continue;
    // Slots are indexed by x mod 256, so starting at any column fills them all: from 24, columns
    // 24..255 fill their own slots and 256..279 fill 0..23.
    for (uint32_t x = left; x < left + 256; ++x)
      put_sample(period + (x & 0xFF) * p, sensor_sample(m, x, row, s.number, s.bits), p);
    for (uint32_t x = left; x < s.width;) {
      // The first copy ends at a multiple of 256 (232 pixels from column 24), later ones are whole
      // periods, and the last is cut at the row's end.
      const uint32_t k = std::min(s.width - x, 256 - (x & 0xFF));
      std::memcpy(dst, period + (x & 0xFF) * p, size_t{k} * p);
      dst += size_t{k} * p;
      x += k;
    }
  }
}

// Null unless the frame's lines fill the layout's run exactly, as 2112 x 2 = 8 x 528 does; callers
// rely on this to size runs by width.
const ChannelLayout* layout_of(const FrameShape& s) {
  const ChannelLayout* l = channel_layout(s.model->name, s.width);
  return l != nullptr && uint64_t{s.width} * l->lines_per_run == l->run_pixels() ? l : nullptr;
}

void write_number(uint8_t* dst, uint32_t number) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(number >> (24 - 8 * i));
}

}  // namespace

uint16_t sensor_sample(const LowLevelModel& m, uint32_t x, uint32_t row, uint64_t frame, unsigned bits) {
  // The min keeps the unsigned subtraction from wrapping. With height 4278 and 34 rows below,
  // sensor rows from 4244 on are dark.
  const bool below_image = m.rows_below != 0 && row >= m.height - std::min(m.rows_below, m.height);
  if (row < m.trim_top || x < m.trim_left || below_image) {
    const uint8_t dark = pattern8(x, row, frame) >> 3;
    return bits == 8 ? dark : static_cast<uint16_t>((0x0200 + dark) >> (16 - bits));
  }
  const unsigned cell = m.bayer ? ((row - m.trim_top) & 1) * 2 + ((x - m.trim_left) & 1) : 0;
  if (bits == 8) {
    const uint8_t v = pattern8(x, row, frame);
    return m.bayer ? static_cast<uint8_t>((v & 0x3F) | cell << 6) : v;
  }
  uint16_t v = pattern16(x, row, frame);
  // The photosite is set at 16 bits, before the shift, so it stays in the top two bits at every
  // depth: cell 2 is 0x8000, or 0x800 at 12 bits.
  if (m.bayer) v = static_cast<uint16_t>((v & 0x3FFF) | cell << 14);
  return static_cast<uint16_t>(v >> (16 - bits));
}

void raster_rows(const FrameShape& s, uint32_t first, uint32_t count, uint8_t* dst) {
  plain_rows(s, first, count, dst);
  const uint64_t row = uint64_t{s.width} * s.bytes_per_pixel();
  const uint64_t begin = uint64_t{first} * row, end = begin + uint64_t{count} * row;
  if (s.bytes() < 4 || s.model->short_packets) return;
  uint8_t number[4];
  write_number(number, s.number);
  const ChannelLayout* layout = layout_of(s);
  const unsigned p = s.bytes_per_pixel();
  // Each of the first four wire bytes goes back to the pixel its wire sample came from, unless
  // the re-alignment puts the number back over bytes 0-3.
  const bool in_place = s.model->realignment_keeps_number || layout == nullptr || s.height < layout->lines_per_run;
  for (unsigned b = 0; b < 4; ++b) {
    // For CALCITE at 8 bits the four bytes land at pixels 0, 2112, 528 and 2640, so two of them
    // belong to row 1; hence the range check on each byte.
    const uint64_t at = in_place ? b : uint64_t{run_pixel_of_wire(*layout, b / p)} * p + b % p;
    if (at >= begin && at < end) dst[at - begin] = number[b];
  }
}

std::vector<uint8_t> raster_frame(const FrameShape& s) {
  std::vector<uint8_t> plain(s.bytes());
  raster_rows(s, 0, s.height, plain.data());
  return plain;
}

std::vector<uint8_t> wire_frame(const FrameShape& s) {
  WireFrame w(s);
  std::vector<uint8_t> bytes(w.bytes());
  w.write(0, bytes.data(), bytes.size());
  return bytes;
}

WireFrame::WireFrame(FrameShape shape)
    : shape_(shape),
      layout_(layout_of(shape_)),
      run_lines_(layout_ != nullptr ? layout_->lines_per_run : 1),
      run_bytes_(uint64_t{shape_.width} * run_lines_ * shape_.bytes_per_pixel()),
      plain_(run_bytes_),
      wire_(run_bytes_) {}

void WireFrame::build(uint64_t run) {
  const auto first = static_cast<uint32_t>(run * run_lines_);
  // The last run may be short; its lines are then copied without turning or interleaving.
  const uint32_t lines = std::min(run_lines_, shape_.height - first);
  plain_rows(shape_, first, lines, plain_.data());
  if (layout_ != nullptr && lines == run_lines_) {
    turn_rows(row_turn(shape_.model->name, shape_.bits), shape_.width, lines, shape_.bytes_per_pixel(), plain_.data());
    interleave_run(*layout_, shape_.bytes_per_pixel(), plain_.data(), wire_.data());
  } else {
    std::memcpy(wire_.data(), plain_.data(), uint64_t{shape_.width} * lines * shape_.bytes_per_pixel());
  }
  // Written after interleaving, so that the number takes the first four bytes sent, whatever
  // samples were there.
  if (run == 0 && run_bytes_ >= 4 && !shape_.model->short_packets) write_number(wire_.data(), shape_.number);
  built_ = run;
}

// Five rows go out as 0, 2, 1, 4, 3; four as 0, 2, 1, 3.
uint32_t WireFrame::sent_row(uint32_t position) const {
  if (position == 0) return 0;
  if (position % 2 == 0) return position - 1;
  return position + 1 < shape_.height ? position + 1 : position;
}

void WireFrame::write(uint64_t offset, uint8_t* dst, size_t length) {
  if (!shape_.model->rows_paired) {
    write_in_order(offset, dst, length);
    return;
  }
  const uint64_t row = uint64_t{shape_.width} * shape_.bytes_per_pixel();
  while (length > 0 && offset < bytes()) {
    const uint64_t at = offset % row;
    const auto k = static_cast<size_t>(std::min<uint64_t>(length, row - at));
    // Neighbouring positions map to rows that are not adjacent, so each piece stops at a row
    // boundary.
    write_in_order(uint64_t{sent_row(static_cast<uint32_t>(offset / row))} * row + at, dst, k);
    dst += k;
    offset += k;
    length -= k;
  }
  std::memset(dst, 0, length);
}

void WireFrame::write_in_order(uint64_t offset, uint8_t* dst, size_t length) {
  while (length > 0 && offset < bytes()) {
    const uint64_t run = offset / run_bytes_;
    if (run != built_) build(run);
    const uint64_t at = offset % run_bytes_;
    // The frame's end is a bound of its own: after a short last run, wire_ still holds bytes of an
    // earlier run.
    const size_t k = static_cast<size_t>(std::min<uint64_t>({length, run_bytes_ - at, bytes() - offset}));
    std::memcpy(dst, wire_.data() + at, k);
    dst += k;
    offset += k;
    length -= k;
  }
  // Whatever is asked for beyond the frame's end reads as zeros.
  std::memset(dst, 0, length);
}

}  // namespace zv::sim
