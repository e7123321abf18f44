// The gain register values of the 1280 x 1024 monochrome sensor that both a USB2 camera and a CCD
// guide camera carry: 73 steps from the lowest analog gain to the highest. Each family indexes it
// its own way; the values are the sensor's and live here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zv {

namespace detail {

// Runs of consecutive register values: the table is their concatenation.
struct GainRun {
  uint16_t first;
  uint16_t last;
};

constexpr GainRun kMonoSensorGainRuns[] = {{4, 31}, {81, 95}, {1742, 1767}, {1788, 1791}};

constexpr std::array<uint16_t, 73> mono_sensor_gain_table() {
  std::array<uint16_t, 73> table{};
  size_t i = 0;
  for (const GainRun& run : kMonoSensorGainRuns)
    for (uint32_t v = run.first; v <= run.last; ++v) table[i++] = static_cast<uint16_t>(v);
  return table;
}

}  // namespace detail

inline constexpr std::array<uint16_t, 73> kMonoSensorGainTable = detail::mono_sensor_gain_table();
static_assert(kMonoSensorGainTable[0] == 4 && kMonoSensorGainTable[72] == 1791);

}  // namespace zv
