// The on-camera DDR memory of a USB3 camera that buffers its frames: a byte FIFO that the FPGA
// fills after a capture starts and the host drains with bulk reads. A capture fills it with
//
//   lead bytes (what the FPGA had before the frame), then for each frame the ImageHead
//   EE 11 DD 22 and the frame (16-bit samples most significant byte first), then trailing bytes
//
// Some FPGAs align their frames: zeros before each head put its last byte at the end of one of
// the host's big packets, counted from the capture's first byte.
//
// at a set rate or at once. The fill level is the bytes held in whole units of the caller's
// size: request 0xBC IN, wIndex 4, answers 3 bytes big-endian (the level) or 4 bytes
// little-endian (the level x 64, the raw form). A read finds the bytes it asks for, or the rest
// of a finished capture; on an empty FIFO it waits, and fails on its timeout.
//
// A capture may instead hold one frame whose bytes a writer gives (a camera that lays its
// pixels out its own way), behind the lead and one head; bytes held beyond the level (some
// firmware keeps pieces the level does not count) and a level that says nothing of what is held
// (a garbage reading) are layout knobs, as are a DDR found empty after a read and a level that
// changes at every reading.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/pipe_source.h"
#include "sim/stream_engine.h"

namespace zv::sim {

class SimDevice;

// How request 0xBC answers the level: by the length asked (3 bytes most significant first, or
// 4 bytes little-endian of units x 64), or in a camera's own form whatever the length.
enum class DdrLevelForm : uint8_t {
  ByLength,
  Le32,  // 4 bytes little-endian: the units as they are
  Le24,  // 3 bytes least significant first
};

struct DdrLayout {
  uint32_t unit = 2048;  // bytes per fill-level unit
  uint64_t lead_bytes = 0;
  uint8_t lead_fill = 0x00;
  bool head = true;              // false: frames without an ImageHead
  bool head_every_frame = true;  // false: one head, before the first frame only
  bool head_ends_packet = false;  // zeros before every head, so that each ends a kPacketBytes packet
  uint64_t trailing_bytes = 0;   // zeros after the last frame, counted in the level
  double fill_bytes_per_ms = 0;  // 0: the whole capture is there at once
  int64_t frames_after_us = 0;   // the frames come this long after the start (the exposure)
  uint32_t extra_level_units = 0;  // reported over what is held: an over-reporting camera
  uint64_t unreported_bytes = 0;   // zeros after everything else, held but never in the level
  std::optional<uint32_t> fixed_level = std::nullopt;  // every level read answers this, whatever is held
  // Firmware that loses its place: once the host has read all but the capture's last level unit
  // (all a host that leaves its last piece behind reads), what is left is dropped and the DDR stays empty through the captures after it until the Nth fills it (0: off).
  uint32_t empty_after_read_until_capture = 0;
  // A level that never settles: each reading answers this many units more than the one before.
  uint32_t level_step_per_read = 0;
  DdrLevelForm level_form = DdrLevelForm::ByLength;
};

class DdrMemory : public PipeSource {
 public:
  static constexpr uint32_t kPacketBytes = 0x14000;  // the host's big bulk reads

  explicit DdrMemory(DdrLayout layout = {});

  // Lead bytes that make the head end exactly at the end of big packet `packet` (1-based).
  static uint64_t lead_for_head_at_packet_end(uint64_t packet) { return packet * kPacketBytes - 4; }

  void install_level(SimDevice& device);  // request 0xBC
  void set_layout(const DdrLayout& layout);  // from the next capture on
  DdrLayout layout() const;

  // The FPGA: start filling with `frames` frames, which come `exposure_us` (plus the layout's
  // frames_after_us) after the start; stop filling (what is held stays); empty it.
  void capture(const FrameFormat& format, uint32_t frames, int64_t exposure_us = 0);
  // Writes `length` bytes of the one frame at `offset` into the frame; called in order of the
  // offsets, under the memory's lock (it must not call back into the memory).
  using FrameWriter = std::function<void(uint64_t offset, uint8_t* dst, size_t length)>;
  // Start filling with one frame of `frame_bytes` bytes from `writer`.
  void capture_frame(uint64_t frame_bytes, FrameWriter writer);
  void stop_filling();
  void clear();
  // Empties what is held; a capture under way goes on, its frames an exposure after this reset.
  void drop_held();

  uint64_t bytes_held();
  uint32_t level_units();
  uint64_t bytes_read() const;
  uint64_t captured_bytes() const;  // of the last capture, as far as it went
  uint64_t next_frame_number() const;  // the pattern's n of the next frame a capture writes

  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  uint64_t filled_locked(int64_t now_us) const;
  void produce_locked(uint8_t* dst, size_t n);
  void begin_locked(uint64_t lead, uint64_t frame_bytes);
  // A capture that empty_after_read_until_capture swallows: counts it, true while it does.
  bool capture_stays_empty_locked();
  // The bytes at the read position inside the frames of an aligned capture; returns how many.
  size_t produce_aligned_locked(uint8_t* dst, size_t n);

  mutable std::mutex mutex_;
  DdrLayout layout_;
  DdrLayout capture_layout_;  // of the capture under way
  StreamEngine frames_;       // heads and frames, in order
  FrameWriter writer_;        // the frame of capture_frame, in place of frames_
  bool lone_head_ = false;    // the lead ends with the one head
  std::vector<uint64_t> heads_;  // of an aligned capture: where each head starts
  uint64_t aligned_image_ = 0;   // and the image bytes behind each
  uint64_t lead_ = 0;         // lead bytes, a lone head included
  uint64_t frame_bytes_ = 0;  // heads and frames
  uint64_t total_ = 0;
  uint64_t read_ = 0;
  int64_t start_us_ = 0;
  bool filling_ = false;
  uint64_t frozen_ = 0;  // bytes filled when the filling stopped
  uint32_t captures_to_refill_ = 0;  // of empty_after_read_until_capture, still to come
  uint32_t level_reads_ = 0;
};

}  // namespace zv::sim
