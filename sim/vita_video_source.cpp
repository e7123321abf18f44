/*
 * Builds test-pattern frames and hands them to the bulk pipe in pieces, paced by the exposure
 * time. start() queues a frame, fill() copies it out once it is due, and finishing one frame
 * queues the next. All state is shared under one mutex.
 */
#include "sim/vita_video_source.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "sim/pattern.h"

namespace zv::sim {

std::vector<uint8_t> vita_frame_bytes(const VitaVideoFormat& format, uint64_t n) {
  constexpr uint8_t kHeaderFill = 0xA5;
  const size_t sample_bytes = format.bits == 8 ? 1 : 2;
  // At 16 bits the readout takes 692 x 504 x 2 = 697536 bytes, on top of the header.
  std::vector<uint8_t> bytes(format.header_bytes + size_t{kVitaReadoutWidth} * kVitaReadoutHeight * sample_bytes);
  std::fill_n(bytes.begin(), format.header_bytes, kHeaderFill);
  uint8_t* p = bytes.data() + format.header_bytes;
  for (uint32_t y = 0; y < kVitaReadoutHeight; ++y) {
    for (uint32_t x = 0; x < kVitaReadoutWidth; ++x) {
      if (sample_bytes == 1) {
        *p++ = pattern8(x, y, n);
      } else {
        const uint16_t v = pattern16(x, y, n);
        *p++ = static_cast<uint8_t>(v & 0xFF);
        *p++ = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return bytes;
}

void VitaVideoSource::start(const VitaVideoFormat& format) {
  {
    std::lock_guard lock(mutex_);
    format_ = format;
    running_ = true;
    queue_next_locked(platform::now_us());
  }
  // Called after the lock is released, because fill() takes the same non-recursive mutex.
  data_ready();
}

void VitaVideoSource::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  current_.clear();
  offset_ = 0;
}

bool VitaVideoSource::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::vector<uint8_t> VitaVideoSource::last_frame() const {
  std::lock_guard lock(mutex_);
  return last_;
}

uint64_t VitaVideoSource::frames_sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void VitaVideoSource::queue_next_locked(int64_t now_us) {
  // The frame number is used up on queueing and stop() does not rewind it: if frame 3 is dropped,
  // the next start sends frame 4.
  current_ = vita_frame_bytes(format_, next_frame_++);
  offset_ = 0;
  due_us_ = now_us + format_.exposure_us;
}

PipeSource::Chunk VitaVideoSource::fill(uint8_t* dst, size_t max) {
  std::lock_guard lock(mutex_);
  if (!running_ || current_.empty()) return {};
  const int64_t now = platform::now_us();
  if (now < due_us_) return {false, 0, due_us_};
  const size_t n = std::min(max, current_.size() - offset_);
  std::memcpy(dst, current_.data() + offset_, n);
  offset_ += n;
  if (offset_ == current_.size()) {
    // Moving leaves current_ unspecified, so the next frame must be queued before the lock is
    // released.
    last_ = std::move(current_);
    ++sent_;
    queue_next_locked(now);
  }
  return {true, n};
}

}  // namespace zv::sim
