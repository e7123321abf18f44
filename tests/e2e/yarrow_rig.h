// A YARROW camera end to end: its simulated camera plugged, found by the library's scan, opened
// and initialised through the exports, with the wire trace at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cameras/usb3/kiteyarrowbase.h"
#include "sim/sim_device.h"
#include "sim/yarrow_model.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

// One OUT control transfer as these tests compare them: request, wValue, wIndex, the data bytes
// read as a little-endian number (the sensor's two bytes, low first; an FPGA write's one byte).
struct YarrowWire {
  uint8_t request = 0;
  uint16_t value = 0, index = 0;
  uint32_t data = 0;
  size_t length = 0;
  bool operator==(const YarrowWire&) const = default;
};
std::ostream& operator<<(std::ostream& os, const YarrowWire& w);

// A sensor register write: 0xB8, two bytes.
constexpr YarrowWire word(uint16_t reg, uint16_t value, uint16_t select = 0) { return {0xB8, select, reg, value, 2}; }
// An FPGA register write: 0xB9, the value in wValue (named apart from the DOGWOOD rig's `fpga`,
// whose wire record differs: one inline name with two bodies in one program).
constexpr YarrowWire yarrow_fpga(uint16_t reg, uint16_t value) {
  return {0xB9, value, reg, static_cast<uint8_t>(value), 1};
}

class YarrowCamera : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's camera, scans, opens and initialises it (time scale `scale`), in stream
  // mode from the start when `stream` is set.
  void Open(const std::string& model, double scale = 5, bool super_speed = true, bool stream = false);
  KITEYARROWBASE& camera() const;
  sim::YarrowModel& model() const;

  size_t mark() const;
  // The OUT control transfers after a position (level reads and other IN transfers left out).
  std::vector<YarrowWire> writes_since(size_t mark) const;
  // Only the sensor's.
  std::vector<YarrowWire> sensor_writes_since(size_t mark) const;
  // Every control transfer after a position but the level reads.
  std::vector<sim::TraceEntry> controls_since(size_t mark) const;

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

}  // namespace zv::test
