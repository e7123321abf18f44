// LAUREL's window: the camera always sends full 4212-pixel rows. A single frame is the whole
// 4212 x 2850 output and the region is cut on the host; a live frame is a row window the camera
// is told with LowLevelA2 (its first row and its rows, 34 more than the region's), with the image
// 28 rows down and 48 columns in. Pure arithmetic over the camera's constants.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/window.h"

namespace zv::lowlevel {

inline constexpr uint32_t kLaurelOutputWidth = 4212;
inline constexpr uint32_t kLaurelOutputHeight = 2850;
// The image inside the single-frame output, and the overscan rows above it.
inline constexpr Rect kLaurelEffective{36, 28, 4164, 2796};
inline constexpr Rect kLaurelOverscan{36, 2, 4164, 20};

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

struct LaurelWindow {
  Window window;                        // the areas are left as they stand
  uint16_t a2_rows = 0, a2_ystart = 0;  // live only: LowLevelA2's rows and first row
};

// Nullopt when the region leaves the sensor; a live window also when its rows, at the bins,
// leave it (they are what the camera reads).
std::optional<LaurelWindow> laurel_window(const LaurelWindowRequest& request);

}  // namespace zv::lowlevel
