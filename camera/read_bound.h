// How long the frame read under way may still wait, as its caller gives it. A single read hands
// the camera the time left to its give-up before each attempt, so that no wait inside the camera
// (an exposure's first packet, a DDR fill, a getter's own polling) outlasts the caller: a camera
// that stops sending holds the application no longer than the give-up says.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"
#include "platform/win32/win32.h"

namespace zv {

class ReadBound {
 public:
  // Modular ticks tell no farther bound apart.
  static constexpr uint32_t kFarthestMs = 0x7FFFFFFF;

  // The waits may go on `ms` more library milliseconds from now.
  void limit(uint32_t ms) {
    until_.store(timeGetTime() + std::min(ms, kFarthestMs), std::memory_order_relaxed);
    postponed_.store(0, std::memory_order_relaxed);
    set_.store(true, std::memory_order_release);
  }
  // No bound but the waits' own.
  void lift() {
    set_.store(false, std::memory_order_release);
    postponed_.store(0, std::memory_order_relaxed);
  }
  // The frame can come only `ms` later than the caller counted on (the camera starts its exposure
  // with the read): a bound that is set ends that much later.
  void postpone(uint32_t ms) {
    if (!set_.load(std::memory_order_acquire)) return;
    const DWORD until = until_.load(std::memory_order_relaxed);
    const int32_t left = std::max(static_cast<int32_t>(until - timeGetTime()), 0);
    const uint32_t later = std::min<uint64_t>(uint64_t(left) + ms, kFarthestMs);
    until_.store(timeGetTime() + later, std::memory_order_relaxed);
    postponed_.fetch_add(ms, std::memory_order_relaxed);
  }
  // What the camera postponed the bound by since it was set: its frame comes that much later.
  uint32_t postponed() const { return postponed_.load(std::memory_order_relaxed); }

  // What a wait that would take `own_ms` may take: less where the bound ends sooner, 0 once it
  // has passed.
  uint32_t cap(uint32_t own_ms) const {
    if (!set_.load(std::memory_order_acquire)) return own_ms;
    const int32_t left = static_cast<int32_t>(until_.load(std::memory_order_relaxed) - timeGetTime());
    return left <= 0 ? 0 : std::min(own_ms, static_cast<uint32_t>(left));
  }
  bool passed() const { return cap(1) == 0; }

 private:
  std::atomic<bool> set_{false};
  std::atomic<DWORD> until_{0};
  std::atomic<uint32_t> postponed_{0};
};

// Whether a frame that is on its way when a read's bound passes still comes: the read waits for it
// while it grows (the bytes a reader has assembled, the level of the camera's memory), so that an
// exposure of an hour is not thrown away in the middle of its readout. Only that one frame: once
// its count falls (it ended, and one more look takes it where it was kept) or it stops growing for
// a transfer's time, it is not coming. The read notes the count while its bound lasts, so that a
// count that stopped growing long before counts its silence from then. The silence is a wait for
// the reader's thread as well, so on a sped-up clock it is never less than a second of real time.
class FrameArrival {
 public:
  static constexpr uint32_t kSilenceMs = 5000;
  static constexpr std::chrono::milliseconds kLeastRealSilence{1000};

  // `count` at `now`, while the bound lasts.
  void note(platform::RealClock::time_point now, int64_t count) {
    if (!seen_ || count > last_) silent_at_ = now + silence();
    seen_ = true;
    last_ = count;
  }

  // `count` at `now`, once the bound has passed: whether the frame is still on its way.
  bool on_its_way(platform::RealClock::time_point now, int64_t count) {
    const bool fell = seen_ && last_ > 0 && count < last_;
    note(now, count);
    if (ended_) return false;
    if (fell) {
      ended_ = true;
      return true;
    }
    return count > 0 && now < silent_at_;
  }

 private:
  static platform::RealClock::duration silence() {
    return std::max<platform::RealClock::duration>(platform::real_duration_of_ms(kSilenceMs), kLeastRealSilence);
  }

  bool seen_ = false;
  bool ended_ = false;
  int64_t last_ = 0;
  platform::RealClock::time_point silent_at_{};
};

// The bound for the length of a scope: an attempt's waits.
class ReadBoundScope {
 public:
  ReadBoundScope(ReadBound& bound, uint32_t ms) : bound_(bound) { bound_.limit(ms); }
  ~ReadBoundScope() { bound_.lift(); }
  ReadBoundScope(const ReadBoundScope&) = delete;
  ReadBoundScope& operator=(const ReadBoundScope&) = delete;

 private:
  ReadBound& bound_;
};

}  // namespace zv
