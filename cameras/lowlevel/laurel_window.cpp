/*
 * Fits a requested region into what LAUREL sends, or gives nullopt when it leaves the sensor. A
 * live request is handed to live_row_window with LAUREL's row rules; a single-frame request is
 * laid out here over the fixed full output.
 */
#include "cameras/lowlevel/laurel_window.h"

#include <algorithm>

namespace zv::lowlevel {

std::optional<LiveRowWindow> laurel_window(const LaurelWindowRequest& q) {
  const uint64_t xbin = std::max<uint32_t>(q.xbin, 1);
  const uint64_t ybin = std::max<uint32_t>(q.ybin, 1);
  if (uint64_t{q.x} + q.xsize > q.sensor_width || uint64_t{q.y} + q.ysize > q.sensor_height) return std::nullopt;
  // The check above is in binned pixels; live rows must also fit at the bin: y 1000 with 600 rows
  // at bin 2 ends at sensor row 3200.
  if (q.stream && ybin * (uint64_t{q.y} + q.ysize) > q.sensor_height) return std::nullopt;
  const WindowKey key{.request = {q.x, q.y, q.xsize, q.ysize},
                      .xbin = static_cast<uint32_t>(xbin),
                      .ybin = static_cast<uint32_t>(ybin),
                      .bits = q.bits,
                      .stream = q.stream};
  if (q.stream) return live_row_window(kLaurelLiveRows, key);
  // Sensor pixels: below the sensor size times 4, which fits 32 bits.
  const Rect sensor{static_cast<uint32_t>(xbin * q.x), static_cast<uint32_t>(ybin * q.y),
                    static_cast<uint32_t>(xbin * q.xsize), static_cast<uint32_t>(ybin * q.ysize)};
  LiveRowWindow w;
  w.window.key = key;
  w.window.image_width = q.xsize;
  w.window.image_height = q.ysize;
  w.window.unbinned = sensor;
  w.window.output = {0, 0, kLaurelOutputWidth, kLaurelOutputHeight};
  // With overscan ignored, a region at 0,0 is cut from 36,28 of the output.
  const uint32_t dx = q.ignore_overscan ? kLaurelEffective.x : 0;
  const uint32_t dy = q.ignore_overscan ? kLaurelEffective.y : 0;
  w.window.region = {sensor.x + dx, sensor.y + dy, sensor.width, sensor.height};
  return w;
}

}  // namespace zv::lowlevel
