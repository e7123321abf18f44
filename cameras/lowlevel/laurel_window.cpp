#include "cameras/lowlevel/laurel_window.h"

#include <algorithm>

namespace zv::lowlevel {
namespace {

// The live row window: rows below the region the camera reads too, and where the image starts.
constexpr uint32_t kLiveExtraRows = 34;
constexpr uint32_t kLiveImageTop = 28;
constexpr uint32_t kLiveImageLeft = 48;

}  // namespace

std::optional<LaurelWindow> laurel_window(const LaurelWindowRequest& q) {
  const uint64_t xbin = std::max<uint32_t>(q.xbin, 1);
  const uint64_t ybin = std::max<uint32_t>(q.ybin, 1);
  if (uint64_t{q.x} + q.xsize > q.sensor_width || uint64_t{q.y} + q.ysize > q.sensor_height) return std::nullopt;
  if (q.stream && ybin * (uint64_t{q.y} + q.ysize) > q.sensor_height) return std::nullopt;
  // Sensor pixels: below the sensor size times 4, which fits 32 bits.
  const Rect sensor{static_cast<uint32_t>(xbin * q.x), static_cast<uint32_t>(ybin * q.y),
                    static_cast<uint32_t>(xbin * q.xsize), static_cast<uint32_t>(ybin * q.ysize)};
  LaurelWindow w;
  w.window.key = {.request = {q.x, q.y, q.xsize, q.ysize},
                  .xbin = static_cast<uint32_t>(xbin),
                  .ybin = static_cast<uint32_t>(ybin),
                  .bits = q.bits,
                  .stream = q.stream};
  w.window.image_width = q.xsize;
  w.window.image_height = q.ysize;
  w.window.unbinned = sensor;
  if (q.stream) {
    const uint32_t rows = sensor.height + kLiveExtraRows;
    w.window.output = {0, 0, kLaurelOutputWidth, rows};
    w.window.region = {sensor.x + kLiveImageLeft, kLiveImageTop, sensor.width, sensor.height};
    w.a2_rows = static_cast<uint16_t>(rows);
    w.a2_ystart = static_cast<uint16_t>(sensor.y);
    return w;
  }
  w.window.output = {0, 0, kLaurelOutputWidth, kLaurelOutputHeight};
  const uint32_t dx = q.ignore_overscan ? kLaurelEffective.x : 0;
  const uint32_t dy = q.ignore_overscan ? kLaurelEffective.y : 0;
  w.window.region = {sensor.x + dx, sensor.y + dy, sensor.width, sensor.height};
  return w;
}

}  // namespace zv::lowlevel
