// Waits for a condition with a bound, for tests that must never synchronise with bare sleeps.
#pragma once

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace zv::test {

// The bound is real time in a plain build, and as much longer as a sanitizer slows the threads.
// The default is far above what a condition that holds takes on a loaded machine (the suites run
// two test processes a core): only a failing test waits it out.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(bound.count()) * platform::kSanitizerSlowdown));
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace zv::test
