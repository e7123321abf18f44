/*
 * Derives library time from the steady clock as a base plus the scaled real time since that base.
 * One mutex-guarded state holds base, speed and tick offset, and readers compute from it on
 * demand, so nothing ticks in the background. Waits go the other way, dividing library
 * milliseconds by the speed, so a change of speed affects only durations computed after it.
 */
#include "platform/clock.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace zv::platform {
namespace {

struct ClockState {
  std::mutex mutex;
  RealClock::time_point real_base = RealClock::now();
  double library_base_us = 0.0;  // library time at real_base
  double scale = 1.0;            // the clock's speed
  double requested_scale = 1.0;  // what the test asked for
  uint32_t tick_offset = 0;
};

ClockState& state() {
  static ClockState clock;
  return clock;
}

double library_us_locked(const ClockState& s, RealClock::time_point real_now) {
  const double real_us = std::chrono::duration<double, std::micro>(real_now - s.real_base).count();
  return s.library_base_us + real_us * s.scale;
}

double clock_speed() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  return s.scale;
}

}  // namespace

int64_t now_us() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int64_t>(library_us_locked(s, RealClock::now()));
}

uint32_t tick_ms() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  const auto ms = static_cast<uint64_t>(library_us_locked(s, RealClock::now()) / 1000.0);
  return static_cast<uint32_t>(ms) + s.tick_offset;
}

RealClock::duration real_duration_of_ms(double ms) {
  if (ms <= 0) return RealClock::duration::zero();
  // clock_speed locks the mutex itself, so a caller must not hold it.
  const double real_us = ms * 1000.0 / clock_speed();
  return std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double, std::micro>(real_us));
}

RealClock::time_point real_deadline_after_ms(uint32_t ms) { return RealClock::now() + real_duration_of_ms(ms); }

RealClock::time_point handshake_deadline_after_ms(uint32_t ms) {
  // At speed 50, 1000 ms scales to 20 ms and the real 1000 wins; at speed 0.5 the scaled 2000
  // wins.
  return RealClock::now() + std::max<RealClock::duration>(real_duration_of_ms(ms), std::chrono::milliseconds(ms));
}

void sleep_ms(double ms) {
  if (ms <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(real_duration_of_ms(ms));
}

void poll_pause_ms(uint32_t ms) {
  std::this_thread::sleep_for(std::max<RealClock::duration>(real_duration_of_ms(ms), std::chrono::milliseconds(ms)));
}

void set_time_scale(double scale) {
  // Negated so that NaN is refused too.
  if (!(scale > 0)) return;
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  const auto real_now = RealClock::now();
  // Time so far is banked at the old speed before the new one applies, so the clock does not jump.
  s.library_base_us = library_us_locked(s, real_now);
  s.real_base = real_now;
  // With a slowdown of 4, scale 50 runs at 12.5 and scale 2 at 1.0.
  s.scale = scale > 1.0 ? std::max(1.0, scale / kSanitizerSlowdown) : scale;
  s.requested_scale = scale;
}

double time_scale() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  return s.requested_scale;
}

void set_tick_offset(uint32_t offset_ms) {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  s.tick_offset = offset_ms;
}

}  // namespace zv::platform
