#include "sim/exposing_stream.h"

#include <utility>

namespace zv::sim {

std::shared_ptr<ExposingStream> ExposingStream::create(std::shared_ptr<StreamEngine> engine) {
  std::shared_ptr<ExposingStream> source(new ExposingStream(std::move(engine)));
  // Weak: the engine may outlive this source.
  std::weak_ptr<ExposingStream> weak = source;
  source->engine_->set_waker([weak] {
    if (auto s = weak.lock()) s->data_ready();
  });
  return source;
}

void ExposingStream::set_format(const FrameFormat& format) {
  std::lock_guard lock(mutex_);
  current_ = format;
  // The frame exposing now keeps the format it began under.
  if (!(overlap_ && started_)) engine_->set_format(format);
}

void ExposingStream::start() {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  engine_->start();
}

void ExposingStream::set_overlap(bool overlap) {
  std::lock_guard lock(mutex_);
  // Turned off, the next frame to begin takes the settings as they stand.
  if (overlap_ && !overlap) engine_->set_format(current_);
  overlap_ = overlap;
}

PipeSource::Chunk ExposingStream::fill(uint8_t* dst, size_t max) {
  std::lock_guard lock(mutex_);
  const uint64_t before = engine_->next_frame_number();
  const Chunk chunk = engine_->fill(dst, max);
  // A frame began to be sent: the next one's exposure begins now, under the settings as they stand.
  if (overlap_ && engine_->next_frame_number() != before) engine_->set_format(current_);
  return chunk;
}

}  // namespace zv::sim
