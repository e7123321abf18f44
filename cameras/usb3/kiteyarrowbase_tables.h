// The YARROW sensor's start-up register lists, one per output depth, uploaded whole by
// KITEYARROWBASE::InitCMOSRegs.
#pragma once

#include <span>

#include "camera/sensor_register_bus.h"

namespace zv::yarrow {

std::span<const SensorWordWrite> register_list_12bit();  // 506 pairs
std::span<const SensorWordWrite> register_list_8bit();   // 759 pairs

}  // namespace zv::yarrow
