/*
 * Hands one stored readout to the pipe piece by piece: send() stores it with a due time, fill()
 * gives nothing before that time and then copies it out, and the fill that takes the last byte
 * ends it. One mutex guards this state. data_ready() is called after its release, so a fill() run
 * from it could take the lock.
 */
#include "sim/ccd_readout_source.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace zv::sim {

void CcdReadoutSource::send(std::vector<uint8_t> bytes, uint32_t packet_size, int64_t due_us) {
  {
    std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
    packet_size_ = packet_size;
    due_us_ = due_us;
    offset_ = 0;
    packet_left_ = 0;
    pending_ = !bytes_.empty();
  }
  data_ready();
}

void CcdReadoutSource::cancel() {
  std::lock_guard lock(mutex_);
  pending_ = false;
  bytes_.clear();
}

void CcdReadoutSource::end_exposure() {
  {
    std::lock_guard lock(mutex_);
    if (!pending_ || offset_ > 0) return;
    due_us_ = std::min(due_us_, platform::now_us());
  }
  data_ready();
}

bool CcdReadoutSource::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

PipeSource::Chunk CcdReadoutSource::fill(uint8_t* dst, size_t max) {
  std::lock_guard lock(mutex_);
  if (!pending_) return {};
  if (platform::now_us() < due_us_) return {false, 0, due_us_};
  // A chunk never crosses a transfer boundary: 1000 bytes at packet size 512 go as 512, then 488.
  if (packet_left_ == 0) {
    const size_t packet = packet_size_ == 0 ? bytes_.size() : packet_size_;
    packet_left_ = std::min(packet, bytes_.size() - offset_);
  }
  const size_t n = std::min(max, packet_left_);
  std::memcpy(dst, bytes_.data() + offset_, n);
  offset_ += n;
  packet_left_ -= n;
  if (offset_ == bytes_.size() && packet_left_ == 0) {
    pending_ = false;
    bytes_.clear();
  }
  return {true, n};
}

}  // namespace zv::sim
