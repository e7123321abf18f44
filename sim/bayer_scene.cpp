#include "sim/bayer_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zv::sim {
namespace {

// How lit column x is, 0 (shadow) to 1 (lit), over stripes whose edges may be blurred into ramps.
double stripe_light(const BayerScene& s, uint32_t x) {
  if (s.stripe_px == 0) return 1.0;
  const double period = 2.0 * s.stripe_px;
  const double p = std::fmod(x + 0.5, period);  // the photosite's centre
  const bool lit = p < s.stripe_px;
  if (s.blur_px == 0) return lit ? 1.0 : 0.0;
  const double edge = std::min({p, std::abs(p - s.stripe_px), period - p});
  const double half = s.blur_px / 2.0;
  if (edge >= half) return lit ? 1.0 : 0.0;
  return 0.5 + (lit ? 1.0 : -1.0) * edge / s.blur_px;
}

// The light and the gain on a photosite of the filter at `index` of the 2 x 2 cell.
double photosite_factor(const BayerScene& s, const PhotositeGains& g, size_t index) {
  switch (s.filters[index]) {
    case Filter::Red: return s.red * g.red;
    case Filter::Blue: return s.blue * g.blue;
    case Filter::Green: break;
  }
  // A green's row neighbour in the cell tells which of the two green gains the firmware applies.
  const bool by_red = s.filters[index ^ 1] == Filter::Red;
  return s.green * (by_red ? g.green_by_red : g.green_by_blue);
}

}  // namespace

BayerScene exposed_scene(const BayerScene& scene, const SensorSetting& setting, const SensorSetting& reference) {
  if (reference.exposure_us <= 0) return scene;
  const double time = std::max(setting.exposure_us, 0.0) / reference.exposure_us;
  const double gain = std::pow(10.0, (setting.gain_db - reference.gain_db) / 20.0);
  BayerScene exposed = scene;
  exposed.red *= time * gain;
  exposed.green *= time * gain;
  exposed.blue *= time * gain;
  return exposed;
}

std::vector<uint8_t> render_bayer_scene(const BayerScene& scene, const PhotositeGains& gains, uint32_t width,
                                        uint32_t height, uint8_t bytes_per_pixel) {
  const bool wide = bytes_per_pixel > 1;
  const double full = wide ? 65535.0 : 255.0;
  const size_t row_bytes = size_t{width} * (wide ? 2 : 1);
  std::vector<uint8_t> bytes(row_bytes * height);
  // A row is the same as the one two above it: the first two are computed, the rest copied.
  for (uint32_t y = 0; y < std::min<uint32_t>(height, 2); ++y) {
    uint8_t* out = bytes.data() + y * row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t index = y * 2 + (x % 2);
      const double shade = scene.shadow + (1.0 - scene.shadow) * stripe_light(scene, x);
      const double level = std::clamp(photosite_factor(scene, gains, index) * shade, 0.0, 1.0);
      const auto v = static_cast<uint16_t>(std::lround(level * full));
      if (wide) *out++ = static_cast<uint8_t>(v >> 8);
      *out++ = static_cast<uint8_t>(v & 0xFF);
    }
  }
  for (uint32_t y = 2; y < height; ++y)
    std::memcpy(bytes.data() + y * row_bytes, bytes.data() + (y - 2) * row_bytes, row_bytes);
  return bytes;
}

}  // namespace zv::sim
