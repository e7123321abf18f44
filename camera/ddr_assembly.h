// Where the packets of a DDR frame read go in the camera's buffer: a packet that ends in the
// image head restarts the frame at the buffer's start, any other packet is appended. The
// buffer's size bounds every copy (bytes beyond it are counted and dropped), since the fill level
// that decides how much is read comes from the camera. Pure: no USB, no camera.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zv {

// The bytes the FPGA writes at the end of what precedes a frame in the DDR stream.
inline constexpr std::array<uint8_t, 4> kImageHead{0xEE, 0x11, 0xDD, 0x22};
// A head found at or past this stream position may restart the copy without clearing the
// frame (callers with FrameEnd set).
inline constexpr uint64_t kFrameEndStart = 4096000;
// A keep_from no head reaches: every head clears the frame.
inline constexpr uint64_t kHeadAlwaysClears = UINT64_MAX;

class DdrAssembly {
 public:
  // buffer: where the frame goes; frame_bytes: what a head clears (bounded by the buffer);
  // keep_from: a head at or past this stream position keeps what is in the buffer
  // (kHeadAlwaysClears: none does); tag: the camera's log tag.
  DdrAssembly(std::span<uint8_t> buffer, uint64_t frame_bytes, uint64_t keep_from, const char* tag);
  // A flag is not a position.
  DdrAssembly(std::span<uint8_t> buffer, uint64_t frame_bytes, bool keep_from, const char* tag) = delete;

  // A packet of the first read cycle: checked for the head at its end, else appended.
  void add_packet(std::span<const uint8_t> packet);
  // A packet appended with no head check (the later cycles).
  void append(std::span<const uint8_t> packet);
  // When no packet ended in a head: every head found in the gathered bytes moves what follows
  // it to the start, and the scan goes on over the moved bytes, so the last head but one of
  // a run of frames ends up first. Skipped when fewer than 4 bytes were gathered.
  void search_heads();
  // Drops a header of `bytes` from the frame's start, when more than that was gathered.
  void drop_front(size_t bytes);
  // Zeroes the buffer from what was gathered up to `bytes` (bounded by the buffer), which then
  // count as gathered: the tail of a frame the camera is known to leave short.
  void zero_fill_to(uint64_t bytes);

  bool head_found() const { return head_found_; }
  // Copy position: bytes since the last restart, counted past the buffer's end too.
  uint64_t position() const { return position_; }
  // Bytes of the buffer that hold data.
  size_t filled() const;
  uint64_t dropped() const { return dropped_; }
  // Stream position of the last head found (by packet end or by search); -1 when none.
  int64_t start_position() const { return start_position_; }

 private:
  std::span<uint8_t> buffer_;
  uint64_t frame_bytes_;
  uint64_t keep_from_;
  const char* tag_;
  bool head_found_ = false;
  uint64_t position_ = 0;
  uint64_t dropped_ = 0;
  int64_t start_position_ = -1;
};

}  // namespace zv
