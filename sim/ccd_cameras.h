// The old CCD cameras as the host finds and hears them: each model's identity on the bus (the
// vendor kit by product id; WinUSB by its product code and interface class, for the models that
// have one), its endpoints (bulk 0x82, interrupt out 1, interrupt in 0x81), the 64-byte status
// block, and the raw readout layout of its sensor in every bin mode.
//
//   auto device = sim::make_ccd_camera("PEAR");   // not plugged
//   auto& model = static_cast<sim::CcdProtocolModel&>(*device->model());
//   device->plug();
//   ... model.last_readout_image() ...
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "sim/ccd_protocol_model.h"
#include "sim/sim_device.h"

namespace zv::sim {

struct CcdCameraKnobs {
  bool winusb = false;       // attached behind WinUSB with the model's code (models that have one), else the vendor kit by product id
  bool never_sends = false;  // takes register packets and the start request but never sends a readout
  bool bright = false;       // a scene 16 times as bright: binned sums and the host's sums clip at 65535
};

// The simulated camera of a CCD class ("OSIER" ... "BALSAPRO", "ELDER", "HAZEL", "JADE", "MICAAD"); not
// plugged. Null for any other name.
std::shared_ptr<SimDevice> make_ccd_camera(std::string_view model, CcdCameraKnobs knobs = {});

// The class names the simulator knows, and whether one of them is found on WinUSB.
std::span<const std::string_view> ccd_camera_models();
bool ccd_camera_has_winusb(std::string_view model);

}  // namespace zv::sim
