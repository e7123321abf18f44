// The bulk pipe of the VitaCCD camera: once started (0xB3) it sends frame after frame, each one
// device transfer of a header and a 692 x 504 readout, the first after the exposure and each
// next one an exposure after the last was taken; [0xFF] on the command pipe stops it, dropping
// what was not sent. Samples are pattern16 little-endian at 16 bits, pattern8 at 8.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/pipe_source.h"

namespace zv::sim {

struct VitaVideoFormat {
  uint32_t header_bytes = 0;
  uint32_t bits = 16;
  int64_t exposure_us = 0;
};

// One frame as the camera sends it: the header (0xA5 bytes), then the readout of frame `n`.
std::vector<uint8_t> vita_frame_bytes(const VitaVideoFormat& format, uint64_t n);
constexpr uint32_t kVitaReadoutWidth = 692, kVitaReadoutHeight = 504;

class VitaVideoSource : public PipeSource {
 public:
  void start(const VitaVideoFormat& format);
  void stop();
  bool running() const;
  // The last frame taken whole by the host (empty before the first), and how many were.
  std::vector<uint8_t> last_frame() const;
  uint64_t frames_sent() const;

  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  void queue_next_locked(int64_t now_us);

  mutable std::mutex mutex_;
  VitaVideoFormat format_;
  bool running_ = false;
  std::vector<uint8_t> current_;
  size_t offset_ = 0;
  int64_t due_us_ = 0;
  uint64_t next_frame_ = 0;
  std::vector<uint8_t> last_;
  uint64_t sent_ = 0;
};

}  // namespace zv::sim
