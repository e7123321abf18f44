// The live session of one camera: the one piece that starts, restarts and stops the camera's
// stream reader over its StreamPort, and the only writer of the camera's islive and flagquit.
//
// islive: the reader runs for the camera's current output. flagquit: 1 when no frame is wanted
// (frame reads and exposure loops end; the next single exposure starts the reader again).
#pragma once

#include <cstdint>
#include <mutex>

class ZORBASE;

namespace zv {

// The format the reader cuts the stream by.
struct StreamFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;  // a sample on the wire

  // An output of `output_bits` a sample travels in whole bytes (12 bits in 16).
  static StreamFormat of_output(uint32_t width, uint32_t height, uint32_t output_bits);
  // The frame's bytes on the wire.
  uint64_t frame_bytes() const { return uint64_t{width} * height * bits / 8; }
  bool operator==(const StreamFormat&) const = default;
};

class LiveSession {
 public:
  explicit LiveSession(ZORBASE& camera) : camera_(camera) {}
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Sets the reader up for `format` and starts it when the format changed or the reader is down;
  // a reader set up anew starts with an empty queue, and the stream's frames count as current in
  // the camera's ToldRecord. A reader that runs for `format` is left with its frames and its place
  // in the stream: a live read drops them where the camera was told anything since. 0 and islive
  // set; -1 when the reader cannot start, with the camera left idle (islive 0, flagquit 1).
  int32_t ensure(const StreamFormat& format);
  // The reader runs for `format` and the camera is live: nothing to set up again.
  bool serves(const StreamFormat& format) const;
  // The reader stops and the camera is idle. False when the reader did not stop in its bound.
  bool stop();
  // The reader stops and the live state ends; flagquit is left to the exposure that runs (a
  // single read takes the stream's endpoint, a disconnect follows its own order).
  bool stop_reader();
  // The live state ends and the reader is left as it is (a cancel of the readout).
  void end_live();
  // A frame is wanted: frame reads and exposure loops go on.
  void arm();
  // No frame is wanted: frame reads and exposure loops end; the reader is left as it is.
  void disarm();
  // The reader was started and has not been stopped, or its thread has not left yet.
  bool running() const;
  // The format the reader was last set up for.
  StreamFormat format() const;

 private:
  bool running_locked() const;
  void idle_locked();

  ZORBASE& camera_;
  // Serialises set-ups and stops, so that two threads never restart the reader at once.
  mutable std::mutex lock_;
  StreamFormat format_;
};

}  // namespace zv
