// The window of the cameras that always read their whole frame and cut the window on the host:
// nothing is sent for it, only the region (and, where the model keeps one, the effective area)
// is stored.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv::ccd {

// The constructor's window: the whole image as the region and the effective area, no overscan.
void start_with_whole_image(ZORBASE& camera);

// Stores (x, y, xsize, ysize) as the window and region when it lies inside limit_width x
// limit_height, with the effective area (0, 0, xsize, ysize) when `effective`; 0, or the
// refusal (ZORVEX_ERROR) with nothing changed. Under the camera's settings lock.
int32_t store_host_cut_window(ZORBASE& camera, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize,
                              uint32_t limit_width, uint32_t limit_height, bool effective);

}  // namespace zv::ccd
