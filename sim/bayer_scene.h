// What the sensor of a colour camera sees, as its firmware sends it: a flat scene of one colour,
// or vertical stripes with sharp or blurred edges, through the colour filter mosaic, each
// photosite scaled by the firmware's white-balance gain of its colour and saturating at full
// scale. Frames of the scene do not change from one to the next.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zv::sim {

enum class Filter : uint8_t { Red, Green, Blue };

struct BayerScene {
  // The filters over the top-left 2 x 2 photosites, row by row; the mosaic repeats it.
  std::array<Filter, 4> filters = {Filter::Red, Filter::Green, Filter::Green, Filter::Blue};
  // The light on each colour's photosites at unity gain, as a fraction of full scale.
  double red = 0.5;
  double green = 0.5;
  double blue = 0.5;
  // The white-balance byte at which the firmware leaves a colour as the light gives it.
  uint8_t unity_gain = 128;
  // Stripes this many photosites wide, alternately lit and at `shadow` of the light; 0: flat.
  uint32_t stripe_px = 0;
  double shadow = 0.2;
  // Each edge spread into a ramp this many photosites wide (an out-of-focus scene); 0: sharp.
  uint32_t blur_px = 0;
};

// The gain on each photosite as a factor of the light: green is kept twice, for the green
// photosites beside red ones and for those beside blue ones.
struct PhotositeGains {
  double red = 1.0;
  double green_by_red = 1.0;
  double green_by_blue = 1.0;
  double blue = 1.0;
};

// The image bytes of the scene: 8-bit samples, or 16-bit samples most significant byte first.
// What the sensor was programmed to: the exposure time and the analogue gain.
struct SensorSetting {
  double exposure_us = 0;
  double gain_db = 0;
};

// The scene as a sensor programmed to `setting` sees it, when its light is as given at
// `reference`: the light grows with the exposure time and the gain's factor (saturation at full
// scale is the render's). A reference of no exposure leaves the light as it is.
BayerScene exposed_scene(const BayerScene& scene, const SensorSetting& setting, const SensorSetting& reference);

std::vector<uint8_t> render_bayer_scene(const BayerScene& scene, const PhotositeGains& gains, uint32_t width,
                                        uint32_t height, uint8_t bytes_per_pixel);

}  // namespace zv::sim
