// Controls of the kernel stand-ins for tests and examples.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace zv::platform {

// Where OutputDebugStringA lines go. The default discards them, as Windows does with no
// debugger attached. Returns the previous sink.
using DebugSink = std::function<void(const char* line)>;
DebugSink set_debug_sink(DebugSink sink);
void write_debug_lines_to_stderr();

// Wall-clock source of GetSystemTime; null restores the system clock.
using SystemTimeSource = std::function<SYSTEMTIME()>;
void set_system_time_source(SystemTimeSource source);

// Source of QueryPerformanceCounter (ticks of QueryPerformanceFrequency); null restores the
// library clock.
using PerformanceCounterSource = std::function<LONGLONG()>;
void set_performance_counter_source(PerformanceCounterSource source);

struct BeepRecord {
  DWORD frequency;
  DWORD duration;
};
std::vector<BeepRecord> beeps();
struct MessageBoxRecord {
  std::string caption;
  std::string text;
};
std::vector<MessageBoxRecord> message_boxes();
void clear_recorded_cues();

}  // namespace zv::platform
