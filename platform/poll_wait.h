// Bounded polling for flags that another thread clears.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/win32/win32.h"

namespace zv {

// Polls `done` every `pollMs` library milliseconds until it holds or the handshake bound of
// `limitMs` has passed (at least that much real time, whatever the clock's scale).
template <typename Predicate>
bool PollUntil(Predicate done, uint32_t limitMs, uint32_t pollMs) {
  const auto give_up = platform::handshake_deadline_after_ms(limitMs);
  while (!done()) {
    if (platform::RealClock::now() >= give_up) return done();
    Sleep(pollMs);
  }
  return true;
}

}  // namespace zv
