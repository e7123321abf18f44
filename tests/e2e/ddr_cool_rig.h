// A DDR-cooled camera of one model (CATALPAM, CATALPAC, TERNELDERF, FICUSC, KAURIM, KAURIC),
// found by a scan of its simulated camera and opened and initialised through the exports, with
// the frames its FPGA streams and those it writes into its DDR memory.
#pragma once

#include <span>
#include <string>

#include "sim/ddr_memory.h"
#include "e2e/stream_sensor_rig.h"

namespace zv::test {

// What a model's camera gives: its image, and where the image starts in the sensor's frame.
struct DdrCoolModel {
  const char* model;
  uint32_t width, height;  // the image
  uint32_t region_y;       // the image's first line in the sensor's frame, in both modes
  bool single_from_ddr;    // single frames from the DDR (CATALPA), else from the stream
};
std::span<const DdrCoolModel> ddr_cool_models();
const DdrCoolModel& ddr_cool_model(const std::string& name);

class DdrCoolRig : public StreamSensorRig {
 protected:
  // As StreamSensorRig::Open, for a DDR-cooled model only.
  void Open(const std::string& model, bool super_speed = true, bool init = true);

  sim::DdrMemory& ddr() const { return sensor().usb3().ddr(); }
  // Whether the delivered frame is the region (x, y, w, h) of one of the frames the camera wrote
  // into its DDR memory, binned by `bin`: the sensor's current frame, no end marker in it.
  bool IsRegionOfADdrFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1) const;
};

}  // namespace zv::test
