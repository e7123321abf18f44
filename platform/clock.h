// The one library clock. Sleep, timeGetTime, the performance counter, every wait of the
// platform layer and the simulator run on it. Tests may speed it up: at scale 50 a 1000 ms
// Sleep takes 20 ms of real time while timeGetTime advances 1000.
#pragma once

#include <chrono>
#include <cstdint>

namespace zv::platform {

using RealClock = std::chrono::steady_clock;

// Library time in microseconds since the clock was first used (scaled).
int64_t now_us();
// Library milliseconds as timeGetTime shows them: 32 bits, wrapping, plus the tick offset.
uint32_t tick_ms();

// Real time point at which `ms` library milliseconds from now will have passed.
RealClock::time_point real_deadline_after_ms(uint32_t ms);
// Real duration of `ms` library milliseconds.
RealClock::duration real_duration_of_ms(double ms);

// Sleep for `ms` library milliseconds.
void sleep_ms(double ms);

// Test controls.
void set_time_scale(double scale);  // 1.0 = real time
double time_scale();
void set_tick_offset(uint32_t offset_ms);  // added to timeGetTime, to reach the 32-bit wrap

}  // namespace zv::platform
