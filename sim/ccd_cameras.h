// The CCD cameras as the host finds and hears them: each model's identity on the bus (the
// vendor kit by product id; WinUSB by its product code and interface class, for the models that
// have one), its endpoints (bulk 0x82, or 0x86 for the models of the newer register packet;
// interrupt out 1, interrupt in 0x81), the 64-byte status block, and the raw readout layout of its
// sensor in every bin mode.
//
// The A-series cameras ("COREGYPSUM" ... "IOLITEA") stream every readout through the framing of
// their product's series (series_framing.h) in plain rows: 1 x 1, 2 x 2 binned on the chip, and
// 2 x 4 on the chip for the host's 4 x 4, which averages horizontal pairs; SKIP_TOP counts sensor
// lines (TAMARACKA: binned lines). They have the accessory board: the 64-byte status with the
// wheel, shutter and humidity bytes, the serial endpoints 8 and 0x86, and the wheel order of the
// model (0xC1 numbers or 0xD0 characters) with its slot count. The EEPROM's defect-column record
// is written by the test (defect_column_record.h).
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
  uint16_t product_id = 0;   // one of the model's product ids where it has two (0: its first)
};

// The simulated camera of a CCD class ("OSIER" ... "BALSAPRO", "ELDER", "HAZEL", "HOLLYS" ...
// "MYRTLE" of the newer packet, DAMSON, VIEWALDERH, JADE, MICAAD, the A-series); not plugged. Null
// for any other name, or a product id the model does not have.
std::shared_ptr<SimDevice> make_ccd_camera(std::string_view model, CcdCameraKnobs knobs = {});

// The class names the simulator knows, and whether one of them is found on WinUSB.
std::span<const std::string_view> ccd_camera_models();
bool ccd_camera_has_winusb(std::string_view model);

}  // namespace zv::sim
