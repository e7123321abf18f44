// The performance counter the exposure clock runs on.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

namespace zv::x2 {

inline int64_t performance_counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline int64_t performance_frequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? frequency.QuadPart : 1;
}

}  // namespace zv::x2
