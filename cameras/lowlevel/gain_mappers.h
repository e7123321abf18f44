// The gain mappings of the low-level-command models: the user's gain to the six words of LowLevelA4. Each expression is
// evaluated in the order the camera's mapping is written, in double, and truncated with the saturating helper: the
// words depend on that truncation.
#pragma once

#include <cstdint>

#include "cameras/lowlevel/lowlevel_profile.h"

namespace zv {

// The knee form: analog = whole(g) up to the knee with unity digital gain 8; above it analog stays at the knee and
// digital = whole(g - knee + 8). Spread over the three word pairs.
GainWords knee_gain(double gain, uint16_t knee);
GainWords epidote_gain(double gain, uint32_t sensor_width);  // knee 63
GainWords garnet_gain(double gain,
                      uint32_t sensor_width);  // knee 31 (CALCITE too)
// Knee 32 in the first pair only, digital = whole(g) - 24.
GainWords fluorite_gain(double gain, uint32_t sensor_width);
// STD mode (a 2048-wide sensor) splits analog up to 8 from digital; HDR mode has its own table.
GainWords sallowpro_gain(double gain, uint32_t sensor_width);
// Analog whole(g) up to 511 at unity digital 64; above, analog 511 and digital whole(g + 64 - 511). Words a, d, 0, d,
// 0, d.
GainWords pine_gain(double gain, uint32_t sensor_width);
// Analog g / 100 x 4000 up to gain 100 with digital 16; above it analog 4000 and digital g - 100 + 16. First pair only.
GainWords osage_gain(double gain, uint32_t sensor_width);

}  // namespace zv
