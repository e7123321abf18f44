// Waits for a condition with a bound, for tests that must never synchronise with bare sleeps.
#pragma once

#include <chrono>
#include <future>
#include <thread>

#include "platform/clock.h"

namespace zv::test {

// The bound is real time in a plain build, and as much longer as a sanitizer slows the threads.
// The default is far above what a condition that holds takes on a loaded machine (the suites run
// two test processes a core): only a failing test waits it out.
inline constexpr std::chrono::milliseconds kMustHappenBound{20000};

inline std::chrono::milliseconds scaled_bound(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(bound.count()) * platform::kSanitizerSlowdown));
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds bound = kMustHappenBound) {
  const auto deadline = std::chrono::steady_clock::now() + scaled_bound(bound);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Whether the call behind `result` ends within the bound, scaled as wait_until's.
template <typename T>
bool ends_in_time(const std::future<T>& result, std::chrono::milliseconds bound = kMustHappenBound) {
  return result.wait_for(scaled_bound(bound)) == std::future_status::ready;
}

}  // namespace zv::test
