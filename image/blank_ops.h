// Zeroing bands of a frame that hold no image (rows the sensor reads below it, columns past its
// right edge), at whole bytes a sample, so that an 8-bit frame keeps its image as a 16-bit one does.
#pragma once

#include <cstdint>

#include "image/frame_view.h"

namespace zv::image {

// Rows [first, first + count) of `frame`, clipped to its height and to `frame.bytes`.
void blank_rows(const FrameView& frame, uint32_t first, uint32_t count);
// Columns [first, first + count) of every row of `frame`, clipped to its width and to `frame.bytes`.
void blank_columns(const FrameView& frame, uint32_t first, uint32_t count);

}  // namespace zv::image
