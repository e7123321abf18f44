#include "cameras/usb3/dogwood_timing.h"

#include <array>

namespace zv::dogwood {

namespace {

// The sensor's gain codes for gains 0 to 54.
constexpr std::array<uint16_t, kGainMax + 1> kGainCodes = {
    1,    222,  263,  343,  894,  1019, 1130, 1230, 1318, 1397, 1468, 1530, 1586, 1636, 1680, 1720, 1755, 1786, 1814,
    1839, 1861, 1881, 1899, 1915, 1929, 1941, 1952, 1962, 1979, 1986, 1992, 1998, 2003, 2007, 2011, 2015, 2018, 2023,
    2025, 2027, 2029, 2031, 2032, 2033, 2034, 2035, 2036, 2037, 2038, 2039, 2040, 2041, 2042, 2043, 2044};

}  // namespace

uint16_t gain_code(double gain) {
  // Clamped before the index: a gain past 54 or below 0 would read outside the table.
  const double clamped = gain != gain ? 0.0 : std::clamp(gain, 0.0, static_cast<double>(kGainMax));
  return kGainCodes[saturate_to<uint32_t>(clamped)];
}

SensorWrites gain_writes(double gain) {
  const uint16_t code = gain_code(gain);
  return {{kSensorChip, 9, static_cast<uint8_t>(code & 0xFF)},
          {kSensorChip, 10, static_cast<uint8_t>((code >> 8) & 0x07)},
          {kSensorChip, 17, 0}};
}

}  // namespace zv::dogwood
