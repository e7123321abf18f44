// Gain register values of the register-programmed sensors: the global-gain tables of the
// monochrome models and the colour gains computed from gain and white balance. Pure arithmetic;
// callers clamp the gain to the model's range first, and an index outside a table is clamped too.
#pragma once

#include <cstdint>

namespace zv::usb2 {

// Register 0x35 of the 1280 x 1024 monochrome sensor for a gain of 0..100 (73 steps).
uint16_t wren_gain_register(double gain);
// Register 0x35 of the 2592 x 1944 monochrome sensor for a gain of 0..66 (one step per unit).
uint16_t siskin_m_gain_register(double gain);

// The colour gain registers: green goes to 0x2B and 0x2E, red to 0x2D, blue to 0x2C.
struct ColourGains {
  uint16_t green = 0;
  uint16_t red = 0;
  uint16_t blue = 0;
  bool operator==(const ColourGains&) const = default;
};
// `red` and `blue` are the white-balance ratios to green (0.5 .. 2.0 in the models' ranges).
ColourGains compute_colour_gain(double gain, double red, double blue);

}  // namespace zv::usb2
