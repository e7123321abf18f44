#include "cameras/usb3/kitemimosabase.h"

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"

namespace {

constexpr uint16_t kStartWindowUnits = 309, kStartWindowLines = 1652;

}  // namespace

KITEMIMOSABASE::KITEMIMOSABASE(const zv::ModelProfile& model)
    : SequencedBase(model, zv::sequenced::kMimosa, {.ddr = zv::kDdrKiteMimosaBase, .stop_capture_after = false}) {
  ccdchipw = 36.0144;
  ccdchiph = 23.95104;
  cambits = 16;
}

void KITEMIMOSABASE::ResetParameters() { reset_large_sensor_parameters(); }

void KITEMIMOSABASE::InitFPGAAndCMOS(uint64_t handle) {
  start_large_sensor(handle, kStartWindowUnits, kStartWindowLines);
}

// The defaults by mode: the stream's gain is the FPGA's, a single frame's the sensor's.
void SequencedBase::reset_large_sensor_parameters() {
  if (streammode == 1) {
    camoffset = 0.0;
    camgain = 10.0;
    camred2green = camblue2green = camgreen = 2014.0;
  } else {
    camgain = 2000.0;
    camoffset = 30.0;
  }
  hwmode = 0;
  pllratio = seq().pllratio;
  bayerpattern = 4;
  live_session().disarm();
  live_session().end_live();
  camampv = 1.0;
  old = {};
  shr = 1;
  frame_drop.skipframes = 1;
  camviewmode = 0.0;
  ddrvalue = 1;
}
