// The region check of SetChipResolution: a request in output pixels, read from the sensor at
// bins x the request, must lie on the sensor. Computed in 64 bits so that no sum wraps.
#pragma once

#include <cstdint>

namespace zv {

struct SensorRequest {
  uint32_t x = 0, y = 0, width = 0, height = 0;  // output pixels
  uint32_t xbin = 1, ybin = 1;
};

constexpr bool fits_sensor(const SensorRequest& r, uint32_t sensor_width, uint32_t sensor_height) {
  return uint64_t{r.xbin} * (uint64_t{r.x} + r.width) <= sensor_width &&
         uint64_t{r.ybin} * (uint64_t{r.y} + r.height) <= sensor_height;
}

}  // namespace zv
