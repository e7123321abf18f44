/*
 * Gathers the packets of a frame into a buffer the caller owns and aligns the frame to the
 * buffer's start. The copy position counts bytes since the last restart and runs on past the
 * buffer's end, while filled() cuts it back to what the buffer can hold. Packets are taken in
 * first; when none ended in the head, search_heads() can look for it in the gathered bytes, and
 * drop_front() and zero_fill_to() then trim or pad the result. Nothing here locks, so an object
 * belongs to one thread at a time.
 */
#include "camera/ddr_assembly.h"

#include <algorithm>
#include <cstring>

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {

// Bounding frame_bytes here keeps the clear in add_packet inside the buffer.
DdrAssembly::DdrAssembly(std::span<uint8_t> buffer, uint64_t frame_bytes, uint64_t keep_from, const char* tag)
    : buffer_(buffer), frame_bytes_(std::min<uint64_t>(frame_bytes, buffer.size())), keep_from_(keep_from), tag_(tag) {}

size_t DdrAssembly::filled() const { return static_cast<size_t>(std::min<uint64_t>(position_, buffer_.size())); }

void DdrAssembly::add_packet(std::span<const uint8_t> packet) {
  // A packet under 4 bytes is ignored altogether: it is neither stored nor counted in the
  // position.
  if (packet.size() < kImageHead.size()) return;
  if (!std::equal(kImageHead.begin(), kImageHead.end(), packet.end() - kImageHead.size())) {
    append(packet);
    return;
  }
  head_found_ = true;
  // Offset of the head's last byte, counted from the last restart: 1000 bytes gathered and a
  // 512-byte packet give 1511. The packet itself is not stored, as its bytes precede the frame.
  const uint64_t start = packet.size() + position_ - 1;
  start_position_ = static_cast<int64_t>(start);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ReadImageInDDR_Golem|start_position  %llu", tag_,
                    static_cast<unsigned long long>(start));
  position_ = 0;
  // An empty buffer may have no address at all.
  if (frame_bytes_ > 0 && start < keep_from_) std::memset(buffer_.data(), 0, frame_bytes_);
}

void DdrAssembly::append(std::span<const uint8_t> packet) {
  // With a 100-byte buffer at position 90, a 20-byte packet stores 10 bytes, drops 10 and moves
  // the position to 110; after that the room is 0.
  const size_t room = position_ < buffer_.size() ? buffer_.size() - static_cast<size_t>(position_) : 0;
  const size_t n = std::min(room, packet.size());
  if (n > 0) std::memcpy(buffer_.data() + position_, packet.data(), n);
  if (n < packet.size()) {
    if (dropped_ == 0)
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ReadImageInDDR_Golem|data past the buffer of %zu bytes dropped", tag_,
                        buffer_.size());
    dropped_ += packet.size() - n;
  }
  position_ += packet.size();
}

void DdrAssembly::search_heads() {
  // Signed: with fewer than 4 bytes there is nothing to search, and no bound to wrap.
  int64_t end = static_cast<int64_t>(filled());
  // The strict bound leaves out a head that ends at the last gathered byte, since nothing follows
  // it, and keeps the four-byte comparison below inside the data.
  for (int64_t i = 0; i < end - static_cast<int64_t>(kImageHead.size()); ++i) {
    // To the next byte a head may begin with: one scan of the buffer, not a comparison a byte.
    const auto* next = static_cast<const uint8_t*>(std::memchr(
        buffer_.data() + i, kImageHead[0], static_cast<size_t>(end - static_cast<int64_t>(kImageHead.size()) - i)));
    if (next == nullptr) break;
    i = next - buffer_.data();
    uint8_t* at = buffer_.data() + i;
    if (!std::equal(kImageHead.begin(), kImageHead.end(), at)) continue;
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ReadImageInDDR_Golem|Image Head Detecto: Find image head position = %lld", tag_,
                      static_cast<long long>(i));
    const int64_t from = i + static_cast<int64_t>(kImageHead.size());
    std::memmove(buffer_.data(), buffer_.data() + from, static_cast<size_t>(end - from));
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX|%s|ReadImageInDDR_Golem|Image Head Detecto: Successfully recovered copy data | start %lld "
                      "length %lld", tag_,
                      static_cast<long long>(from), static_cast<long long>(end - i));
    start_position_ = from;
    head_found_ = true;
    // A head at 10 in 100 bytes moves the 86 bytes from 14 on to the start and leaves the end at
    // 86. The index is not reset, so the scan resumes at 11 in the moved bytes.
    end -= from;
    position_ = static_cast<uint64_t>(end);
  }
}

void DdrAssembly::zero_fill_to(uint64_t bytes) {
  const size_t end = static_cast<size_t>(std::min<uint64_t>(bytes, buffer_.size()));
  const size_t gathered = filled();
  // Gathered bytes are neither overwritten nor cut off by a smaller request.
  if (end <= gathered) return;
  std::memset(buffer_.data() + gathered, 0, end - gathered);
  position_ = end;
}

void DdrAssembly::drop_front(size_t bytes) {
  const size_t gathered = filled();
  // With exactly `bytes` gathered the buffer stays as it is, so a drop cannot leave it empty.
  if (gathered <= bytes) return;
  std::memmove(buffer_.data(), buffer_.data() + bytes, gathered - bytes);
  position_ -= bytes;
}

}  // namespace zv
