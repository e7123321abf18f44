// The generic USB3 camera (type 4046) end to end: a simulated camera plugged in, found by the
// library's scan, opened and initialised through the exports; and the frames it should deliver,
// computed here from what the camera sends (the simulator's pattern, MSB-first samples, its
// frame counter and GPS rows) and what the pipeline promises, without the library's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"
#include "support/frame_buffer.h"

class ZORBASE;

namespace zv::test {

// What the pipeline does to a raw frame of `width` x `height` (the output size times the bins).
struct Processing {
  uint32_t width = 0, height = 0;
  uint32_t bits = 16;        // as sent and delivered
  uint32_t bin = 1;          // 2: 2 x 2 sums
  double brightness = 0.0;   // the lookup table, brightness alone
  bool debayer = false;      // bilinear, blue-green / green-red mosaic, black outer pixels
  bool overlay = false;      // the frame number drawn at (50, 82), live frames only
  bool counter = true;       // the sensor writes the frame number into its first 4 bytes
  std::optional<sim::GpsSetup> gps{};  // GPS rows written by the camera
  bool gps_kept = false;               // and put back over the output (live frames with the GPS on)
};

// Frame `n` as the camera sends it (the image bytes of the stream).
std::vector<uint8_t> camera_frame(const Processing& p, uint64_t n);
// The frame the library should deliver for frame `n`.
std::vector<uint8_t> expected_output(const Processing& p, uint64_t n);
// Draws the number as the camera class does, on a copy of the raw frame.
void draw_number(std::vector<uint8_t>& raw, const Processing& p, uint32_t number);
// The first frame number in first..last whose expected output is `out`; none when no frame matches.
std::optional<uint64_t> matching_frame(const Processing& p, const uint8_t* out, uint64_t first, uint64_t last);

class KiteCommonCamera : public ::testing::Test {
 protected:
  void TearDown() override;

  // Plugs the simulated camera (its sensor sends `sensor` frames), starts the library with
  // manual or automatic detection and finds the camera; false when any step fails.
  void Plug(sim::Usb3ModelProfile sensor);
  void Start(bool automatic = false);
  // Opens camera 0 through the exports and initialises it.
  void OpenAndInit();
  // Plug, start, open and init; then the output size of the sensor's frame (at the bins set).
  void OpenWithOutput(sim::Usb3ModelProfile sensor, uint32_t bin = 1);

  ZORBASE& camera() const;
  // Bounds of the frame a read that starts now can deliver: frames queued before it are dropped,
  // but a few the reader had in hand may still come.
  uint64_t recent_frame() const;
  uint64_t newest_frame() const;
  static constexpr uint64_t kInFlight = 8;
  int32_t single(FrameBuffer& out);  // ExpZORVEXSingleFrame and GetZORVEXSingleFrame
  uint32_t live(FrameBuffer& out);  // one GetZORVEXLiveFrame
  // Live frames until one is delivered (bounded); its result.
  uint32_t next_live(FrameBuffer& out);

  std::shared_ptr<sim::SimDevice> device_;
  sim::Usb3CameraModel* model_ = nullptr;  // owned by the device
  uint64_t handle_ = 0;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

}  // namespace zv::test
