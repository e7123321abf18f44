#include "sdk/logger.h"

#include <cstdarg>
#include <cstdio>

#include "zorvex.h"
#include "platform/win32/win32.h"

namespace zv {

std::atomic<uint32_t> logLevel{4};
std::atomic<uint8_t> messageEnabled{1};
std::atomic<uint8_t> logFileEnabled{0};

}  // namespace zv

void OutputDebugPrintf(uint32_t level, const char* format, ...) {
  if (level > zv::logLevel.load(std::memory_order_relaxed) || format == nullptr) return;
  char line[zv::kLogLineBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);  // cuts at 4095 characters and terminates
  va_end(args);
  if (zv::messageEnabled.load(std::memory_order_relaxed) != 0) OutputDebugStringA(line);
}

void SetZORVEXLogLevel(uint8_t level) { zv::logLevel = level; }

void EnableZORVEXMessage(uint8_t on) { zv::messageEnabled = on; }

// Only remembered: the library writes no log file.
void EnableZORVEXLogFile(uint8_t on) { zv::logFileEnabled = on; }

// Per-thread text, so that two threads asking at once do not garble each other's stamp.
const char* GetTimeStamp(void) {
  thread_local char stamp[48];  // room for any field value, not only valid dates
  SYSTEMTIME t;
  GetSystemTime(&t);
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return stamp;
}
