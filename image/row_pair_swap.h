// Rows 1 and 2, 3 and 4, ... of a frame trade places (row 0 stays): a sensor that reads its rows
// in pairs, the lower first, sends them so. Pairs are taken while their first row lies inside
// the frame, so with an even height the last row trades with the row just past it.
#pragma once

#include "image/frame_view.h"

namespace zv::image {

// Over `frame` at whole bytes a sample (12 bits count 2); `frame.bytes` bounds every access, and a
// pair whose second row lies past the buffer is left as it is.
void swap_row_pairs(const FrameView& frame);

}  // namespace zv::image
