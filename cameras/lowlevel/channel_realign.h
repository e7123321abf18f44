// Puts the readout channels of a low-level-command camera's raw frame back in raster order. The camera sends each run
// (a line, or a pair of lines) with C channels of G pixels interleaved pixel by pixel: output pixel G*k + i of a run is
// source pixel C*i + order[k]. Pixels move whole (a 16-bit sample keeps its byte order; the swap comes later). Pure: no
// camera, no USB.
#pragma once

#include <cstdint>
#include <span>

#include "cameras/lowlevel/lowlevel_profile.h"

namespace zv {

struct ChannelLayout {
  uint32_t channels = 0;
  uint32_t group = 0;                // pixels per channel in one run
  std::span<const uint8_t> order{};  // source channel of each output group
  uint32_t rows_per_run = 1;         // 2: a pair of lines is one run (an odd last line stays)
  bool keep_frame_number = true;     // the first 4 bytes are put back after the permutation
  constexpr uint32_t run_pixels() const { return channels * group; }
};

// The layout of a re-alignment for a read mode and the depth the camera was asked for (`cambits`, which picks
// KITEMOORM's order); null where nothing is permuted (no re-alignment, or a mode or depth without one).
const ChannelLayout* channel_layout(Realign realign, uint32_t read_mode, uint32_t cambits = 0);

// The width a frame must have for the layout (run pixels over rows per run).
constexpr uint32_t layout_width(const ChannelLayout& layout) { return layout.run_pixels() / layout.rows_per_run; }

// Re-aligns `frame` of `height` lines of `width` pixels of `pixel_bytes` (1 or 2) in place. False, touching nothing,
// when the width is not the layout's, the pixel size is neither 1 nor 2 or the frame is shorter than the lines it
// claims.
bool deinterleave(std::span<uint8_t> frame, const ChannelLayout& layout, uint32_t width, uint32_t height,
                  uint32_t pixel_bytes);

}  // namespace zv
