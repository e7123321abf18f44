#include "sim/lowlevel_interleave.h"

#include <algorithm>
#include <cstring>

namespace zv::sim {
namespace {

// The sensors' channel maps as the cameras send them, written out slot by slot.
constexpr ChannelLayout kEight512 = {8, 512, {0, 1, 2, 3, 4, 5, 6, 7}, 1};
constexpr ChannelLayout kFour512 = {4, 512, {0, 1, 2, 3}, 1};
// GARNET's first run group comes from slot 4, the next from 7, then 3, 2, 5, 6, 1 and 0.
constexpr ChannelLayout kGarnet = {8, 992, {4, 7, 3, 2, 5, 6, 1, 0}, 1};
// CALCITE reads two lines as one run: slots 0, 2, 4, 6 the quarters of the even line, 1, 3, 5,
// 7 those of the odd line.
constexpr ChannelLayout kCalcite = {8, 528, {0, 2, 4, 6, 1, 3, 5, 7}, 2};
// SALLOWPRO: 16 channels of 256; the run's first half is sent in slots 8..15, the second in 0..7.
constexpr std::array<uint8_t, 16> kSallowOrder = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr ChannelLayout kSallowHdr = {16, 256, kSallowOrder, 1};
constexpr ChannelLayout kSallowStd = {16, 256, kSallowOrder, 2};  // 2048-wide rows in pairs
// KITEMOORM sends its (turned) 2048-pixel rows in pairs as SALLOWPRO does.
constexpr ChannelLayout kMoor = {16, 256, kSallowOrder, 2};
constexpr uint32_t kMoorWidth = 2048;

}  // namespace

const ChannelLayout* channel_layout(std::string_view model, uint32_t width) {
  if (model == "EPIDOTE") return width == 4096 ? &kEight512 : width == 2048 ? &kFour512 : nullptr;
  if (model == "FLUORITE") return width == 4096 ? &kEight512 : nullptr;
  if (model == "GARNET") return width == 7936 ? &kGarnet : nullptr;
  if (model == "CALCITE") return width == 2112 ? &kCalcite : nullptr;
  if (model == "SALLOWPRO") return width == 4096 ? &kSallowHdr : width == 2048 ? &kSallowStd : nullptr;
  if (model == "KITEMOORM") return width == kMoorWidth ? &kMoor : nullptr;
  return nullptr;
}

namespace {

// A sample of P bytes at a time: a copy of a known size is a plain load and store, where a copy of
// a size known only at run time is a call for every sample.
template <size_t P>
void interleave_samples(const ChannelLayout& layout, const uint8_t* run, uint8_t* wire) {
  for (uint32_t k = 0; k < layout.channels; ++k) {
    const uint8_t* from = run + size_t{layout.group} * k * P;
    uint8_t* to = wire + size_t{layout.order[k]} * P;
    for (uint32_t i = 0; i < layout.group; ++i, from += P, to += size_t{layout.channels} * P) std::memcpy(to, from, P);
  }
}

}  // namespace

void interleave_run(const ChannelLayout& layout, unsigned bytes_per_pixel, const uint8_t* run, uint8_t* wire) {
  if (bytes_per_pixel == 2)
    interleave_samples<2>(layout, run, wire);
  else
    interleave_samples<1>(layout, run, wire);
}

std::vector<uint8_t> interleave_frame(const ChannelLayout& layout, std::span<const uint8_t> plain, uint32_t width,
                                      uint32_t height, unsigned bytes_per_pixel) {
  std::vector<uint8_t> wire(plain.begin(), plain.end());
  const size_t run_bytes = size_t{layout.run_pixels()} * bytes_per_pixel;
  if (size_t{width} * layout.lines_per_run != layout.run_pixels()) return wire;
  const size_t runs = std::min<size_t>(height / layout.lines_per_run, plain.size() / run_bytes);
  for (size_t r = 0; r < runs; ++r) interleave_run(layout, bytes_per_pixel, &plain[r * run_bytes], &wire[r * run_bytes]);
  return wire;
}

uint32_t row_turn(std::string_view model, unsigned bits) {
  if (model != "KITEMOORM") return 0;
  return bits == 8 ? kMoorWidth / 2 : kMoorWidth / 4;
}

void turn_rows(uint32_t turn, uint32_t width, uint32_t lines, unsigned bytes_per_pixel, uint8_t* rows) {
  if (turn == 0 || turn >= width) return;
  const size_t row_bytes = size_t{width} * bytes_per_pixel;
  for (uint32_t r = 0; r < lines; ++r) {
    uint8_t* row = rows + r * row_bytes;
    std::rotate(row, row + size_t{turn} * bytes_per_pixel, row + row_bytes);
  }
}

uint32_t run_pixel_of_wire(const ChannelLayout& layout, uint32_t wire_pixel) {
  const uint32_t slot = wire_pixel % layout.channels, i = wire_pixel / layout.channels;
  for (uint32_t k = 0; k < layout.channels; ++k)
    if (layout.order[k] == slot) return layout.group * k + i;
  return wire_pixel;
}

}  // namespace zv::sim
