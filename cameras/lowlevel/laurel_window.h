// LAUREL's window: the camera always sends full 4212-pixel rows. A single frame is the whole
// 4212 x 2850 output and the region is cut on the host; a live frame is the row window of the
// low-level cameras that read only the region's rows (live_row_window.h): 34 rows more than the
// region's, the image 28 rows down and 48 columns in. Pure arithmetic over the camera's constants.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/window.h"
#include "cameras/lowlevel/live_row_window.h"

namespace zv::lowlevel {

inline constexpr uint32_t kLaurelOutputWidth = 4212;
inline constexpr uint32_t kLaurelOutputHeight = 2850;
// The image inside the single-frame output, and the overscan rows above it.
inline constexpr Rect kLaurelEffective{36, 28, 4164, 2796};
inline constexpr Rect kLaurelOverscan{36, 2, 4164, 20};
inline constexpr LiveRowRules kLaurelLiveRows{
    .width = kLaurelOutputWidth, .extra_rows = 34, .image_top = 28, .image_left = 48};

// A region in output (binned) pixels and what shapes it.
struct LaurelWindowRequest {
  uint32_t x = 0, y = 0, xsize = 0, ysize = 0;
  uint32_t xbin = 1, ybin = 1;
  bool stream = false;
  bool ignore_overscan = false;
  uint32_t bits = 8;  // cambits
  // The sensor InitChipRegs chose for the mode (ccdimagew x ccdimageh).
  uint32_t sensor_width = 0, sensor_height = 0;
};

// Nullopt when the region leaves the sensor; a live window also when its rows, at the bins,
// leave it (they are what the camera reads). The row window's fields are set live only.
std::optional<LiveRowWindow> laurel_window(const LaurelWindowRequest& request);

}  // namespace zv::lowlevel
