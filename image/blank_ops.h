// Blanking of whole columns or rows of a raw frame: a camera whose sensor sends columns or rows
// that hold no image (a margin, a stripe inside the trim) clears them before the frame is cut.
// Pixels are (bits rounded up to whole bytes) x channels wide and rows packed, so an 8-bit frame
// keeps its image where a 16-bit one loses its margin.
#pragma once

#include <cstdint>

#include "image/frame_view.h"

namespace zv {

// Zeroes `count` columns from column `first` in every row; columns past the width are left out.
// 0, or -1 (logged) for a null buffer or one smaller than the frame.
int32_t blank_columns(image::FrameView frame, uint32_t first, uint32_t count);
// Zeroes `count` rows from row `first`; rows past the height are left out. As blank_columns.
int32_t blank_rows(image::FrameView frame, uint32_t first, uint32_t count);

}  // namespace zv
