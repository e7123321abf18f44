// What an IN endpoint of a simulated device sends: the device asks its source for the next
// bytes whenever the host reads the endpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zv::sim {

class PipeSource {
 public:
  virtual ~PipeSource() = default;

  struct Chunk {
    bool ready = false;        // false: nothing to send now; the read waits
    size_t length = 0;         // bytes written into dst
    int64_t retry_at_us = -1;  // not ready: library time when data will be due, -1 = unknown
  };
  // Takes up to `max` bytes of the device transfer now being sent into dst; what is left of that
  // transfer goes to the next read. Called from the reading threads.
  virtual Chunk fill(uint8_t* dst, size_t max) = 0;

  // Set by the device the source feeds; data_ready() calls it.
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(waker_mutex_);
    waker_ = std::move(waker);
  }

 protected:
  // Tells the device that data may have come, so that waiting reads look again.
  void data_ready() {
    std::function<void()> waker;
    {
      std::lock_guard lock(waker_mutex_);
      waker = waker_;
    }
    if (waker) waker();
  }

 private:
  std::mutex waker_mutex_;
  std::function<void()> waker_;
};

}  // namespace zv::sim
