/*
 * Implements the clock, critical-section, last-error, debug-output and user-cue calls, some with
 * replaceable sources. Hooks and recorded cues live in one Services object behind a single mutex,
 * while the last-error code is kept per thread. The time and counter readers copy their source
 * under the mutex and call it after release; the debug sink instead runs with the mutex held. Beep
 * and MessageBoxA append a record without sounding or showing anything, and MessageBoxA also sends
 * a line to the sink.
 */
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/win32/hooks.h"

namespace zv::platform {
namespace {

// Per thread, so a failure on one thread does not overwrite the code another is about to read.
thread_local DWORD last_error = ERROR_SUCCESS;

struct Services {
  std::mutex mutex;
  DebugSink debug_sink;
  SystemTimeSource time_source;
  PerformanceCounterSource counter_source;
  std::vector<BeepRecord> beeps;
  std::vector<MessageBoxRecord> message_boxes;
};

Services& services() {
  static Services* instance = new Services;  // alive for threads that log during exit
  return *instance;
}

SYSTEMTIME utc_now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Both parts come from one reading, so they agree: 1500 ms gives second 1 and 500 ms.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  SYSTEMTIME t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  t.wYear = static_cast<WORD>(parts.tm_year + 1900);
  t.wMonth = static_cast<WORD>(parts.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  t.wDay = static_cast<WORD>(parts.tm_mday);
  t.wHour = static_cast<WORD>(parts.tm_hour);
  t.wMinute = static_cast<WORD>(parts.tm_min);
  t.wSecond = static_cast<WORD>(parts.tm_sec);
  t.wMilliseconds = static_cast<WORD>(ms % 1000);
  return t;
}

}  // namespace

DebugSink set_debug_sink(DebugSink sink) {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  // The swap leaves the previous sink in the parameter, which is what gets returned.
  std::swap(s.debug_sink, sink);
  return sink;
}

void write_debug_lines_to_stderr() {
  set_debug_sink([](const char* line) { std::fprintf(stderr, "%s\n", line); });
}

void set_system_time_source(SystemTimeSource source) {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  s.time_source = std::move(source);
}

void set_performance_counter_source(PerformanceCounterSource source) {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  s.counter_source = std::move(source);
}

std::vector<BeepRecord> beeps() {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  return s.beeps;
}

std::vector<MessageBoxRecord> message_boxes() {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  return s.message_boxes;
}

void clear_recorded_cues() {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  s.beeps.clear();
  s.message_boxes.clear();
}

}  // namespace zv::platform

using namespace zv::platform;

// Nothing to do: the recursive_mutex is built and destroyed with the CRITICAL_SECTION itself.
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

void Sleep(DWORD milliseconds) { sleep_ms(milliseconds); }

DWORD timeGetTime() { return tick_ms(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  PerformanceCounterSource source;
  {
    Services& s = services();
    std::lock_guard lock(s.mutex);
    // Copied so that it runs without the mutex; a source may then call functions that take it,
    // such as OutputDebugStringA, without deadlock.
    source = s.counter_source;
  }
  count->QuadPart = source ? source() : now_us();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000;  // the counter counts library microseconds
  return TRUE;
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  SystemTimeSource source;
  {
    Services& s = services();
    std::lock_guard lock(s.mutex);
    source = s.time_source;
  }
  *time = source ? source() : utc_now();
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  Services& s = services();
  std::lock_guard lock(s.mutex);  // one line at a time reaches the sink
  // The sink must not call OutputDebugStringA, MessageBoxA, Beep or the setters, since they take
  // the same non-recursive mutex held here.
  if (s.debug_sink) s.debug_sink(text);
}

BOOL Beep(DWORD frequency, DWORD duration) {
  Services& s = services();
  std::lock_guard lock(s.mutex);
  s.beeps.push_back({frequency, duration});
  return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, unsigned) {
  MessageBoxRecord record{caption ? caption : "", text ? text : ""};
  std::string line = "MessageBox|" + record.caption + "|" + record.text;
  {
    Services& s = services();
    std::lock_guard lock(s.mutex);
    s.message_boxes.push_back(std::move(record));
  }
  // Called after the block above has released the mutex, which OutputDebugStringA takes itself.
  // The line was built earlier because the record has been moved away.
  OutputDebugStringA(line.c_str());
  return IDOK;
}
