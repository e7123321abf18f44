/*
 * Turns a region request into a sensor window by table lookup. The request's mode and size pick a
 * row, its position then slides that window as far as the row allows, and the registers follow
 * from the resulting origin.
 */
#include "cameras/usb2/ar_window.h"

#include <algorithm>
#include <array>
#include <span>

namespace zv::usb2 {
namespace {

// One window of a sensor: its size, how far its origin may follow the request, and the values
// that run it.
struct ArWindowRow {
  uint32_t hwmode;
  uint32_t width, height;
  // Full sensor size less window size, so a clamped origin keeps the window on the sensor: 1280 -
  // 320 = 960.
  uint32_t limit_x, limit_y;
  uint16_t reg300a;
  uint16_t line_length;
  std::optional<uint8_t> clock_setting;
  uint16_t reg3012;
};

struct ArSensorWindows {
  uint32_t edge;  // the window registers count from this many pixels in
  ArWindowRow full;
  std::span<const ArWindowRow> live;  // smallest first
};

constexpr std::array<ArWindowRow, 4> kAr1280Live = {{
    {5, 320, 240, 960, 720, 266, 1388, 1, 0},
    {4, 640, 480, 640, 480, 506, 1388, 1, 0},
    {3, 800, 600, 480, 360, 626, 1388, 2, 0},
    {2, 1024, 768, 256, 192, 795, 1388, 0, 0},
}};
constexpr ArSensorWindows kAr1280{4, {1, 1280, 960, 0, 0, 990, 1650, 0, 0}, kAr1280Live};

constexpr std::array<ArWindowRow, 2> kMartinLive = {{
    {5, 320, 240, 408, 272, 269, 265, std::nullopt, 90},
    {4, 640, 480, 88, 32, 509, 425, std::nullopt, 56},
}};
constexpr ArSensorWindows kMartin{0, {1, 728, 512, 0, 0, 541, 469, std::nullopt, 51}, kMartinLive};

const ArWindowRow& row_for(const ArSensorWindows& sensor, const ArWindowRequest& r) {
  // The first fit wins, so the rows must stay smallest first. Only size counts: 700 x 100 on the
  // 1280 x 960 sensor skips two rows and takes 800 x 600.
  if (r.stream_mode)
    for (const ArWindowRow& row : sensor.live)
      if (r.width <= row.width && r.height <= row.height) return row;
  return sensor.full;
}

}  // namespace

ArWindow choose_ar_window(ArSensor which, const ArWindowRequest& request) {
  const ArSensorWindows& sensor = which == ArSensor::ar1280 ? kAr1280 : kMartin;
  const ArWindowRow& row = row_for(sensor, request);
  ArWindow w;
  w.hwmode = row.hwmode;
  w.width = row.width;
  w.height = row.height;
  // The full window starts at the array's origin (its limits are 0).
  w.origin_x = std::min(request.x, row.limit_x);
  w.origin_y = std::min(request.y, row.limit_y);
  // What the clamp held back becomes the offset inside the window: x = 1000 with limit 960 leaves
  // 40.
  w.region_x = request.x - w.origin_x;
  w.region_y = request.y - w.origin_y;
  w.reg3002 = static_cast<uint16_t>(w.origin_y + sensor.edge);
  w.reg3004 = static_cast<uint16_t>(w.origin_x + sensor.edge);
  // Last row and column are inclusive, hence the - 1: origin 960, edge 4 and width 320 end at
  // 1283.
  w.reg3006 = static_cast<uint16_t>(w.origin_y + sensor.edge + row.height - 1);
  w.reg3008 = static_cast<uint16_t>(w.origin_x + sensor.edge + row.width - 1);
  w.reg300a = row.reg300a;
  w.line_length = row.line_length;
  w.clock_setting = row.clock_setting;
  w.reg3012 = row.reg3012;
  return w;
}

std::optional<ArClock> ar_clock(uint32_t setting) {
  constexpr uint16_t kMultipliers[] = {42, 65, 57};
  // Keeps the index inside the three multipliers.
  if (setting > 2) return std::nullopt;
  const uint16_t m = kMultipliers[setting];
  return ArClock{m, m / 42.0};
}

}  // namespace zv::usb2
