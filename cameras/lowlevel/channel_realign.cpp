/*
 * Chooses a channel layout from constant tables and uses it to reorder a raw frame in place, one
 * run at a time. A caller gets a layout from channel_layout, where null means there is nothing to
 * permute, and passes it to deinterleave. That checks the geometry before it writes, copies each
 * run to a scratch buffer and lets permute_run write it back in raster order. The tables are
 * read-only, so no state is kept between frames.
 */
#include "cameras/lowlevel/channel_realign.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace zv {
namespace {

// Even this order moves pixels: output group k gathers source pixels k, k + 8, k + 16 and so on.
constexpr std::array<uint8_t, 8> kInOrder8{0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<uint8_t, 4> kInOrder4{0, 1, 2, 3};
// The index is the output group and the value its source channel: group 0 takes source pixels 4,
// 12, 20 and so on.
constexpr std::array<uint8_t, 8> kGarnetOrder{4, 7, 3, 2, 5, 6, 1, 0};
constexpr std::array<uint8_t, 8> kCalciteOrder{0, 2, 4, 6, 1, 3, 5, 7};
// Channel k XOR 8: the upper eight channels come first.
constexpr std::array<uint8_t, 16> kSallowProOrder{8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};

// KITEMOORM's orders by depth: at 8 bits SALLOWPRO's XOR 8 with the halves of each row traded (k XOR 12); at 16 bits
// that order with each row turned right by 512 pixels.
constexpr std::array<uint8_t, 16> kMoorOrder8{12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
// 512 pixels are two groups of 256, so 8 to 15 becomes 14, 15, 8 to 13.
constexpr std::array<uint8_t, 16> kMoorOrder16{14, 15, 8, 9, 10, 11, 12, 13, 6, 7, 0, 1, 2, 3, 4, 5};

constexpr ChannelLayout kEight512{.channels = 8, .group = 512, .order = kInOrder8};
constexpr ChannelLayout kFour512{.channels = 4, .group = 512, .order = kInOrder4};
constexpr ChannelLayout kGarnet{.channels = 8, .group = 992, .order = kGarnetOrder};
// A run is 8 * 528 = 4224 pixels over two lines, so the frame must be 2112 wide. The even channels
// fill the first line and the odd ones the second.
constexpr ChannelLayout kCalcite{
    .channels = 8, .group = 528, .order = kCalciteOrder, .rows_per_run = 2, .keep_frame_number = false};
constexpr ChannelLayout kSallowProHdr{.channels = 16, .group = 256, .order = kSallowProOrder};
constexpr ChannelLayout kSallowProStd{.channels = 16, .group = 256, .order = kSallowProOrder, .rows_per_run = 2};
constexpr ChannelLayout kMoor8{
    .channels = 16, .group = 256, .order = kMoorOrder8, .rows_per_run = 2, .keep_frame_number = false};
constexpr ChannelLayout kMoor16{
    .channels = 16, .group = 256, .order = kMoorOrder16, .rows_per_run = 2, .keep_frame_number = false};

// Samples are moved byte by byte in a fixed-size loop the compiler unrolls: no call per pixel.
template <size_t P>
void permute_run(uint8_t* run, const uint8_t* source, const ChannelLayout& layout) {
  uint8_t* out = run;
  const size_t stride = size_t{layout.channels} * P;
  for (uint32_t k = 0; k < layout.channels; ++k) {
    // With kGarnet at 2 bytes a pixel, group 1 reads channel 7: it starts at byte 14 and steps 16
    // bytes for each of its 992 samples.
    const uint8_t* in = source + size_t{layout.order[k]} * P;
    for (uint32_t i = 0; i < layout.group; ++i, out += P, in += stride)
      for (size_t b = 0; b < P; ++b) out[b] = in[b];
  }
}

}  // namespace

// The result points to a static constant, so the caller must not free it. The read mode matters
// for Epidote and SallowPro alone, the depth for KiteMoorM alone, which gets null when cambits is
// left at 0.
const ChannelLayout* channel_layout(Realign realign, uint32_t read_mode, uint32_t cambits) {
  switch (realign) {
    case Realign::Epidote:
      if (read_mode == 0) return &kEight512;
      if (read_mode == 1 || read_mode == 2) return &kFour512;
      return nullptr;
    case Realign::Fluorite:
      return &kEight512;
    case Realign::Garnet:
      return &kGarnet;
    case Realign::Calcite:
      return &kCalcite;
    case Realign::SallowPro:
      if (read_mode == 0) return &kSallowProHdr;
      if (read_mode == 1) return &kSallowProStd;
      return nullptr;
    case Realign::KiteMoorM:
      if (cambits == 8) return &kMoor8;
      if (cambits == 16) return &kMoor16;
      return nullptr;
    case Realign::None:
      break;
  }
  return nullptr;
}

bool deinterleave(std::span<uint8_t> frame, const ChannelLayout& layout, uint32_t width, uint32_t height,
                  uint32_t pixel_bytes) {
  if (width != layout_width(layout) || (pixel_bytes != 1 && pixel_bytes != 2)) return false;
  const size_t run_bytes = size_t{layout.run_pixels()} * pixel_bytes;
  const size_t runs = height / layout.rows_per_run;
  // Dividing the frame size avoids a product that could overflow. Five lines of kCalcite at 1 byte
  // a pixel make 2 runs of 4224 bytes, so 8448 bytes are enough and the fifth line is not touched.
  if (runs > frame.size() / run_bytes) return false;
  // Leaves before the frame number is read, since a frame with no whole run may hold fewer than 4
  // bytes.
  if (runs == 0) return true;
  std::array<uint8_t, 4> frame_number{};
  std::memcpy(frame_number.data(), frame.data(), frame_number.size());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LowLevel|PixelReAlignment|Frame Number  %d %d %d %d", frame_number[0],
                    frame_number[1], frame_number[2], frame_number[3]);
  std::vector<uint8_t> scratch(run_bytes);
  for (size_t r = 0; r < runs; ++r) {
    uint8_t* run = frame.data() + r * run_bytes;
    // The run is overwritten from its start, so its source must be copied first. One buffer serves
    // all runs.
    std::memcpy(scratch.data(), run, run_bytes);
    if (pixel_bytes == 1)
      permute_run<1>(run, scratch.data(), layout);
    else
      permute_run<2>(run, scratch.data(), layout);
  }
  if (layout.keep_frame_number) std::memcpy(frame.data(), frame_number.data(), frame_number.size());
  return true;
}

}  // namespace zv
