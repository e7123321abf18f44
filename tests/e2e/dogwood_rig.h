// A DOGWOOD camera end to end: its simulated camera plugged, found by the library's scan, opened
// and initialised through the exports, with the wire trace and the sensor's register-0 log at
// hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cameras/usb3/kitedogwoodbase.h"
#include "sim/dogwood_model.h"
#include "sim/sim_device.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

// One control transfer as the tests compare them: request, wValue, wIndex, first data byte.
struct Wire {
  uint8_t request = 0;
  uint16_t value = 0, index = 0;
  uint8_t data = 0;
  bool operator==(const Wire&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Wire& w);

// Shorthands: an FPGA write (0xB9, value in wValue) and a sensor write (0xB8, chip 0x81).
constexpr Wire fpga(uint16_t reg, uint16_t value) { return {0xB9, value, reg, static_cast<uint8_t>(value)}; }
constexpr Wire sensor(uint16_t reg, uint8_t value) { return {0xB8, 0x81, reg, value}; }

class DogwoodCamera : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's camera, scans, opens and initialises it (time scale `scale`). The frame
  // API's limits run on the library clock: a modest scale keeps them longer than a loaded
  // machine's real frame transfer.
  void Open(const std::string& model, double scale = 5, bool super_speed = true);
  KITEDOGWOODBASE& camera() const;
  sim::DogwoodModel& model() const;

  // The trace position now, and the OUT control transfers (0xB8 and 0xB9) after a position.
  size_t mark() const;
  std::vector<Wire> writes_since(size_t mark) const;
  // The register-0 writes (value, library ms) after a library time.
  std::vector<std::pair<uint8_t, double>> register0_since(int64_t time_us) const;

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

}  // namespace zv::test
