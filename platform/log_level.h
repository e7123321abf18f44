// The level the library writes its log lines at: SetZORVEXLogLevel below it silences them.
#pragma once

#include <cstdint>

namespace zv {

constexpr uint32_t kLogLevel = 4;

}  // namespace zv
