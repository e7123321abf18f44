/*
 * Gives SequencedBase this sensor's profile, DDR read and chip size, and leaves reset and start-up
 * to its large-sensor helpers.
 */
#include "cameras/usb3/kitemimosabase.h"

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"

namespace {

// Fixed start-up window, where KITEWALNUTBASE takes its own from the geometry.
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
