#include "support/held_stream.h"

#include <chrono>

#include "support/wait_until.h"

namespace zv::test {

HeldStream::Chunk HeldStream::fill(uint8_t* dst, size_t max) {
  const Chunk chunk = camera_.fill(dst, max);
  std::unique_lock lock(mutex_);
  if (!chunk.ready || !hold_next_) return chunk;
  hold_next_ = false;
  held_ = true;
  changed_.notify_all();
  // Bounded: a test that fails before it lets go must not hang the camera.
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
  held_ = false;
  return chunk;
}

bool HeldStream::hold_next() {
  std::unique_lock lock(mutex_);
  hold_next_ = true;
  return changed_.wait_for(lock, scaled_bound(kMustHappenBound), [&] { return held_; });
}

void HeldStream::let_go() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

}  // namespace zv::test
