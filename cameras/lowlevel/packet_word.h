// A 16-bit word of a low-level packet from a setting's double: its whole part (truncated toward
// zero, NaN as 0, saturated to 64 bits) cut to the low 16 bits the packet carries. The setters
// bring a value into its range first, so the cut never wraps a value the camera takes.
#pragma once

#include <cstdint>

#include "camera/saturate.h"

namespace zv {

constexpr uint16_t packet_word(double value) { return static_cast<uint16_t>(saturate_to<int64_t>(value)); }

}  // namespace zv
