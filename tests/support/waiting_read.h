// A GetZORVEXSingleFrame on a thread of its own, into a buffer of its own (the application's may
// be sized again meanwhile), and when it returned, taken by that thread as the call returns: a
// test steps in while it waits and tells when it ended without sampling it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>

#include "support/exported_camera.h"
#include "support/frame_buffer.h"

namespace zv::test {

class WaitingRead {
 public:
  struct End {
    uint32_t result = 0;
    FrameShape frame;
    int64_t at_us = 0;  // library time
    std::chrono::steady_clock::time_point at_real;
  };

  // Starts the read of the camera `handle` into `buffer_size` bytes.
  WaitingRead(uint64_t handle, size_t buffer_size);
  ~WaitingRead() { thread_.join(); }
  WaitingRead(const WaitingRead&) = delete;
  WaitingRead& operator=(const WaitingRead&) = delete;

  // Whether the read is inside the library and has not ended (bounded wait for it to get there).
  bool waits() const;
  bool ended() const { return end_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Its end whenever it comes: the library gives a single up by itself.
  End end() const { return end_.get(); }

 private:
  const uint64_t handle_;
  FrameBuffer buffer_;
  std::promise<End> ended_;
  std::shared_future<End> end_;
  std::thread thread_;
};

}  // namespace zv::test
