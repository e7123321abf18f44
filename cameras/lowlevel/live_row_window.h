// The live window of the cameras that read only the rows of the region while streaming (PINE,
// LAUREL): LowLevelA2 tells the camera the first sensor row and how many rows to read, always at
// the output's whole width, some rows more than the region's; the image lies some rows down and
// columns in. One rule for both, over each camera's constants. Pure arithmetic.
#pragma once

#include <cstdint>

#include "camera/window.h"

namespace zv::lowlevel {

// A live stream that reads only the rows of the window: `extra_rows` more than the image from
// the window's first sensor row, the image `image_top` rows down and `image_left` columns in,
// always at the output's whole width.
struct LiveRowRules {
  uint32_t width = 0;
  uint32_t extra_rows = 0;
  uint32_t image_top = 0;
  uint32_t image_left = 0;
};

struct LiveRowWindow {
  Window window;           // the areas are left as they stand
  uint16_t a2_rows = 0;    // LowLevelA2's Y: rows read
  uint16_t a2_ystart = 0;  // and YSTART: the first sensor row
};

// The window of a request (output pixels at the key's bins); a region past the output's width
// becomes the whole width, so that every frame read holds it. The caller has checked the rows
// against the sensor.
LiveRowWindow live_row_window(const LiveRowRules& rules, const WindowKey& key);

}  // namespace zv::lowlevel
