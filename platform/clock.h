// The one library clock. Sleep, timeGetTime, the performance counter, every wait of the
// platform layer and the simulator run on it. Tests may speed it up: at scale 50 a 1000 ms
// Sleep takes 20 ms of real time while timeGetTime advances 1000.
#pragma once

#include <chrono>
#include <cstdint>

namespace zv::platform {

// How many times slower the build's threads run than a plain build's: ThreadSanitizer's are
// several times slower.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kSanitizerSlowdown = 4.0;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr double kSanitizerSlowdown = 4.0;
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif

using RealClock = std::chrono::steady_clock;

// Library time in microseconds since the clock was first used (scaled).
int64_t now_us();
// Library milliseconds as timeGetTime shows them: 32 bits, wrapping, plus the tick offset.
uint32_t tick_ms();

// Real time point at which `ms` library milliseconds from now will have passed.
RealClock::time_point real_deadline_after_ms(uint32_t ms);
// Real duration of `ms` library milliseconds.
RealClock::duration real_duration_of_ms(double ms);

// Real time point at which a wait for another thread (a reader leaving, a thread ending, a flag
// cleared) gives up. A sped-up clock scales the camera's own times, never the time another thread
// is given to answer: on a loaded machine a thread can take as long to be scheduled whatever the
// scale, so the bound is at least `ms` of real time.
RealClock::time_point handshake_deadline_after_ms(uint32_t ms);

// Sleep for `ms` library milliseconds.
void sleep_ms(double ms);
// The pause of a poll for another thread's work (a frame the reader queues): `ms` library
// milliseconds and never less than `ms` of real time, so that on a sped-up clock the poll does
// not spin and starve the thread it waits for.
void poll_pause_ms(uint32_t ms);

// Test controls.
// 1.0 = real time. A sped-up clock is slowed by the sanitizer's slowdown (never below real time),
// so that the library's waits keep about the margin in real time they have in a plain build.
void set_time_scale(double scale);
double time_scale();  // as last set, before any stretch
void set_tick_offset(uint32_t offset_ms);  // added to timeGetTime, to reach the 32-bit wrap

}  // namespace zv::platform
