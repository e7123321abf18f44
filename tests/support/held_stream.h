// A camera's stream as the host reads it, where a test may hold one device transfer on its way:
// its bytes are taken from the camera (the frame they carry is begun, with the settings of then)
// and reach the host only once the test lets them go, as a transfer the camera was still filling.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sim/pipe_source.h"
#include "sim/stream_engine.h"

namespace zv::test {

class HeldStream final : public sim::PipeSource {
 public:
  explicit HeldStream(sim::StreamEngine& camera) : camera_(camera) {}

  Chunk fill(uint8_t* dst, size_t max) override;
  // The next transfer that carries bytes waits; true once it waits.
  bool hold_next();
  void let_go();

 private:
  sim::StreamEngine& camera_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_next_ = false, held_ = false;
};

}  // namespace zv::test
