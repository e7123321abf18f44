// The plug-in's log lines: through the library's log export at the library's level.
#pragma once

#include <cstdint>

#include "zorvex.h"

namespace zv::x2 {

inline constexpr uint32_t kX2LogLevel = 4;

}  // namespace zv::x2

#define X2_LOG(...) OutputDebugPrintf(zv::x2::kX2LogLevel, __VA_ARGS__)
