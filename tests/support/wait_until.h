// Waits for a condition with a bound, for tests that must never synchronise with bare sleeps.
#pragma once

#include <chrono>
#include <thread>

namespace zv::test {

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace zv::test
