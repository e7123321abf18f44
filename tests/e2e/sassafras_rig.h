// A SASSAFRAS camera end to end: its simulated camera plugged, found by the library's scan,
// opened and initialised through the exports, with the commands it received at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cameras/lowlevel/sassafrasbase.h"
#include "sim/lowlevel_camera.h"
#include "sim/protocol_decode.h"
#include "sim/sim_device.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

// One command as the tests compare them: a low-level packet (0xD1: opcode and arguments), an
// FPGA write (0xB9: register and value) or a sensor write (0xB8: register and value).
struct Command {
  uint8_t request = 0;
  uint32_t code = 0;  // opcode, or register
  std::vector<uint32_t> args;
  bool operator==(const Command&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Command& c);

Command low_level(uint8_t opcode, std::vector<uint32_t> args);
Command fpga_write(uint16_t reg, uint16_t value);
Command sensor_write(uint16_t reg, uint8_t value);

// The simulated camera of the model ("SASSAFRASC" or "SASSAFRASM"), not yet plugged.
std::shared_ptr<sim::SimDevice> make_sassafras_device(const std::string& model);

class SassafrasCamera : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's camera, scans, opens it in stream mode or not and initialises it, with
  // the library clock at `scale`.
  void Open(const std::string& model, double scale = 20, bool stream = false);
  SASSAFRASBASE& camera() const;
  sim::LowLevelCamera& model() const;

  // The trace position now, and the commands after a position.
  size_t mark() const;
  std::vector<Command> commands_since(size_t mark) const;
  // The sensor and FPGA 49 writes with their library times (ms) after a library time.
  std::vector<std::pair<Command, double>> dark_writes_since(int64_t time_us) const;

  // The raster the camera sent for its last single frame: samples most significant byte first,
  // the trim rows first.
  std::vector<uint8_t> LastRaster() const;
  // Whether `image` (samples of `bytes` bytes, little-endian) is the region of the last single
  // frame's raster from column x0 and frame row y0; the first pixel that differs is reported.
  ::testing::AssertionResult IsLastFrameRegion(const uint8_t* image, uint32_t w, uint32_t h, unsigned bytes,
                                               uint32_t x0, uint32_t y0) const;

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

}  // namespace zv::test
