// A low-level-command camera end to end: its simulated camera plugged, found by the library's
// scan, opened through the exports, and initialised in the mode the test asks for; with the
// simulated camera at hand for what it received and what it sends, and the expected image of a
// frame (the simulator's raster, samples in host order as the pipeline delivers them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cameras/lowlevel/lowlevel_base.h"
#include "sim/lowlevel_camera.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

class LowLevelCameraTest : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's camera (with the knobs), scans, opens, sets the stream mode (unless it is
  // kModeItOpensIn) and initialises, on the library clock at `scale`.
  static constexpr uint8_t kModeItOpensIn = 0xFF;
  void Open(const std::string& model, uint8_t stream_mode, double scale = 5, sim::LowLevelKnobs knobs = {});
  LowLevelBase& camera() const;
  sim::LowLevelCamera& model() const;
  // The low-level packets the camera received since `mark` commands ago.
  std::vector<sim::LowLevelCommand> commands_since(size_t mark) const;

  // The golden request trace of the opened camera: gain 40, offset 10, 20 ms, region 16 32 256 128,
  // then a single frame (stream 0) or a live start and stop, and the close; the level reads left
  // out (how often a wait polls depends on the scheduler).
  void ExpectGoldenSession(const std::string& model, uint8_t stream);

  // The whole output as the simulator's last single frame reads in raster order, 16-bit samples
  // little-endian, as a frame leaves the pipeline before its region is cut.
  std::vector<uint8_t> expected_single_raster() const;
  // The region (x, y, w, h in output pixels at `pixel_bytes`) of a whole frame.
  static std::vector<uint8_t> cut(const std::vector<uint8_t>& whole, uint32_t whole_width, uint32_t pixel_bytes,
                                  uint32_t x, uint32_t y, uint32_t w, uint32_t h);

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

}  // namespace zv::test
