// A camera's stream between its settings and its stream engine, where a frame is exposed while the
// frame before it is sent, as a rolling sensor streams: a frame carries the format (window, depth)
// in force when its exposure began, and a change reaches the frame after the one exposing at the
// change. Until the stream starts no exposure runs, and a change reaches the first frame.
// Without overlap (the default) a change reaches the next frame to begin, as the engine alone does.
//
//   auto exposing = ExposingStream::create(engine);
//   device.set_in_source(endpoint, exposing);  // in place of the engine
//   exposing->set_format(format);              // each time the camera's settings change
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "sim/pipe_source.h"
#include "sim/stream_engine.h"

namespace zv::sim {

class ExposingStream : public PipeSource {
 public:
  // The engine's wake-ups go on to the device the source feeds.
  static std::shared_ptr<ExposingStream> create(std::shared_ptr<StreamEngine> engine);

  // The format the camera's settings give now.
  void set_format(const FrameFormat& format);
  // Starts the stream: the first exposure begins.
  void start();
  // Whether the next frame is exposed while one is sent.
  void set_overlap(bool overlap);

  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  explicit ExposingStream(std::shared_ptr<StreamEngine> engine) : engine_(std::move(engine)) {}

  const std::shared_ptr<StreamEngine> engine_;
  std::mutex mutex_;  // taken before the engine's
  FrameFormat current_;
  bool started_ = false;
  bool overlap_ = false;
};

}  // namespace zv::sim
