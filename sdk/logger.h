// Library-wide logging switches. OutputDebugPrintf (zorvex.h) is the one logging call.
#pragma once

#include <atomic>
#include <cstdint>

namespace zv {

constexpr size_t kLogLineBytes = 4096;

extern std::atomic<uint32_t> logLevel;
extern std::atomic<uint8_t> messageEnabled;
extern std::atomic<uint8_t> logFileEnabled;

}  // namespace zv
