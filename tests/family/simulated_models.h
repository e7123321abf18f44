// The simulated camera of each camera class, for the tests that run every registered class end
// to end. A family adds a row per model when its simulator model exists; a class without a row
// is skipped by those tests, not failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_device.h"
#include "support/scan_rig.h"

namespace zv::test {

// A region in output pixels.
struct SimulatedRegion {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct SimulatedModel {
  const char* class_name;
  // Plugs a camera that the scan makes into this class (the rig keeps it).
  std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> plug;
  // The class reads no frame: both frame getters answer ZORVEX_ERROR and write nothing.
  bool frames_refused = false;
  // Set with SetZORVEXResolution before the exposure, and the frame's size in place of the chip's
  // (a sensor too large to frame whole in a test; its simulated camera sends this size).
  std::optional<SimulatedRegion> region = std::nullopt;
  // The width and height of the delivered frame where they are not the chip's (or the region's)
  // divided by the bins: a frame cut to fewer columns than the chip reports, or one of the chip's
  // full readout before any window is set.
  std::optional<std::pair<uint32_t, uint32_t>> frame_size = std::nullopt;
  // The depth the frame must come at, where the class's start-up decides it.
  std::optional<uint32_t> depth = std::nullopt;
  // The frame comes within 10 s of its begin: an exposure started again fails the row.
  bool never_restarted = false;
  // The camera exposes when the frame is asked for, after the begin's countdown: the control
  // request that starts it, whose value is the exposure in milliseconds.
  std::optional<uint8_t> exposure_request = std::nullopt;
};

// The row of the class, or null when it has no simulated model yet.
const SimulatedModel* simulated_model(const std::string& class_name);

// The classes with a row, in the table's order.
std::vector<std::string> simulated_class_names();
// Those whose camera delivers frames (none refused), in the table's order.
std::vector<std::string> frame_class_names();
// Whether the class's simulated camera has a WinUSB identity as well.
bool has_winusb_model(const std::string& class_name);

// The class's simulated camera plugged into the rig with that serial (which the scan renders into
// the id; a USB2 camera's first two serial bytes are its series block); null when the class has
// no row.
std::shared_ptr<sim::SimDevice> plug_simulated_model(ScanRig& rig, const std::string& class_name, const Serial& serial);
// The class's simulated camera plugged on WinUSB under its product code; null for a class that is
// not found there.
std::shared_ptr<sim::SimDevice> plug_simulated_winusb_model(ScanRig& rig, const std::string& class_name);

}  // namespace zv::test
