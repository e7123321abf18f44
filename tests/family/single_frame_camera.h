// A class's simulated camera as an imager holds it for single frames, through the exports: found,
// opened and initialised, the frame a single delivers known (the chip's, or the region or frame
// size of the class's row) and a buffer that holds it with a guard after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "family/simulated_models.h"
#include "sim/sim_device.h"
#include "support/exported_camera.h"
#include "support/frame_buffer.h"

namespace zv::test {

struct FrameSize {
  uint32_t w = 0, h = 0;
  bool operator==(const FrameSize&) const = default;
};

class SingleFrameCamera {
 public:
  explicit SingleFrameCamera(const SimulatedModel& model) : model_(model) {}

  // Found as `detection` says, opened and initialised in the mode it opens in, and the clock as
  // fast as its frames allow (frame_pace_scale). False when a step failed.
  bool open(Detection detection = Detection::Manual);
  // Stream mode 0 and InitZORVEX: the camera set up for single frames.
  bool set_up_for_singles();
  // InitZORVEX, and the frame a single delivers from then on.
  bool initialise();
  // Opened again by its id, not initialised: false when the opening failed.
  bool reopen() { return camera_.reopen() != 0; }
  void close() { camera_.close(); }

  uint64_t handle() const { return camera_.handle(); }
  const ExportedCamera& exported() const { return camera_; }
  sim::SimDevice& device() { return camera_.device(); }
  // The frame a single delivers, and its bytes at the depth the chip reports.
  FrameSize frame() const { return frame_; }
  uint32_t bits() const { return bits_; }
  size_t expected_bytes() const { return size_t{frame_.w} * frame_.h * (bits_ > 8 ? 2 : 1); }
  // The clock as fast as singles of that exposure allow (frame_pace_scale).
  void pace_clock(double exposure_us) const;
  FrameBuffer& buffer() { return buffer_; }

  // GetZORVEXSingleFrame into the buffer, its guard marked after the frame expected.
  uint32_t read_single(FrameShape& shape);
  // The frame a read delivered has the size expected, lies inside the buffer and holds pixels,
  // and the camera sent it since `since_us` (library time).
  void expect_frame(const FrameShape& shape, int64_t since_us) const;

 private:
  const SimulatedModel& model_;
  ExportedCamera camera_;
  FrameBuffer buffer_;
  FrameSize frame_;
  uint32_t bits_ = 16;
};

}  // namespace zv::test
