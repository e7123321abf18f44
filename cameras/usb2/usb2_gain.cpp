/*
 * Maps a gain setting to sensor register words, by table lookup for the monochrome sensors and by
 * formula for colour. compute_colour_gain picks one of three ranges by the scaled gain; a ratio of
 * 1 gives red or blue the same word as green in each.
 */
#include "cameras/usb2/usb2_gain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/mono_sensor_gain_table.h"
#include "camera/saturate.h"

namespace zv::usb2 {
namespace {

constexpr std::array<uint16_t, 67> siskin_m_table() {
  std::array<uint16_t, 67> table{};
  for (uint16_t i = 0; i < 36; ++i) table[i] = static_cast<uint16_t>(6 + i);
  // The step from index 35 to 36 goes from 41 to 48; from there each index adds 1024, up to 30768
  // at 66.
  for (uint32_t k = 0; k <= 30; ++k) table[36 + k] = static_cast<uint16_t>(48 + 1024 * k);
  return table;
}
constexpr auto kSiskinMTable = siskin_m_table();

template <size_t N>
uint16_t entry(const std::array<uint16_t, N>& table, double index) {
  return table[static_cast<size_t>(std::clamp<int64_t>(saturate_to<int64_t>(index), 0, N - 1))];
}

// 16-bit register arithmetic: sums are taken modulo 65536, fractions cut toward zero.
uint16_t reg16(double value) { return static_cast<uint16_t>(saturate_to<int64_t>(value)); }

}  // namespace

// Gain 50 picks index 36 and gain 100 index 72, the last entry.
uint16_t wren_gain_register(double gain) { return entry(kMonoSensorGainTable, gain / 100.0 * 72.0); }

uint16_t siskin_m_gain_register(double gain) { return entry(kSiskinMTable, gain); }

ColourGains compute_colour_gain(double gain, double red, double blue) {
  const double g = 1260.0 * gain / 100.0 / 10.0;
  // At this limit a is exactly 63, so it stays below the 0x40 bit that the next range sets. Gain
  // 10 gives g = 12.6, a = 44 and green 0x0A2C.
  if (g <= 17.71875) {
    const double a = std::trunc(8.0 * g / 2.25);
    auto colour = [&](double ratio) { return reg16(a + 256.0 * std::trunc(8.0 * (2.25 * ratio - 1.0))); };
    return {reg16(0x0A00 + a), colour(red), colour(blue)};
  }
  if (g <= 26.4375) {
    const double a = std::trunc(4.0 * g / 2.25);
    auto colour = [&](double ratio) { return reg16(a + 0x40 + 256.0 * std::trunc(8.0 * (2.25 * ratio - 1.0))); };
    return {reg16(0x0A40 + a), colour(red), colour(blue)};
  }
  // Here the gain moves to the high byte and the ratio to the low one: gain 50 gives d = 57 and
  // green 0x395F. A ratio of 2 gives 62, still below 0x40.
  const double d = std::trunc(8.0 * (4.0 * g / 31.0 - 1.0));
  auto colour = [&](double ratio) { return reg16(256.0 * d + 0x40 + std::trunc(31.0 * ratio)); };
  return {reg16(256.0 * d + 0x40 + 31), colour(red), colour(blue)};
}

}  // namespace zv::usb2
