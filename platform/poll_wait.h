// Bounded polling on the library clock, for flags that another thread clears.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

namespace zv {

// Polls `done` every `pollMs` until it holds or `limitMs` library milliseconds have passed.
template <typename Predicate>
bool PollUntil(Predicate done, uint32_t limitMs, uint32_t pollMs) {
  const DWORD start = timeGetTime();
  while (!done()) {
    if (static_cast<DWORD>(timeGetTime() - start) >= limitMs) return done();
    Sleep(pollMs);
  }
  return true;
}

}  // namespace zv
