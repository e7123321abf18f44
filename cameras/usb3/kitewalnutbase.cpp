/*
 * Starts the large sensor with the window from its geometry, and routes gain by stream mode,
 * either into camgain or into the three colour settings.
 */
#include "cameras/usb3/kitewalnutbase.h"

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"
#include "platform/win32/win32.h"

namespace {

namespace sq = zv::sequenced;
constexpr uint32_t kGainStepMs = 50;

}  // namespace

KITEWALNUTBASE::KITEWALNUTBASE(const zv::ModelProfile& model)
    : SequencedBase(model, sq::kWalnut, {.ddr = zv::kDdrKiteWalnutBase}) {
  ccdchipw = 36.03492;
  ccdchiph = 24.09492;
  cambits = 16;
}

void KITEWALNUTBASE::ResetParameters() { reset_large_sensor_parameters(); }

void KITEWALNUTBASE::InitFPGAAndCMOS(uint64_t handle) {
  start_large_sensor(handle, static_cast<uint16_t>(seq().geometry.window_units),
                     static_cast<uint16_t>(seq().geometry.height));
  fpga.WriteFPGADDRFrameSize(handle, kDdrFrameUnits);
}

int32_t KITEWALNUTBASE::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());
  if (streammode == 1) {
    camgain = gain;
    WriteFPGADigitalGain(handle);
    return 0;
  }
  // A gain of 30 overwrites the white balance settings with 30 each and leaves camgain at 1.0.
  camred2green = camgreen = camblue2green = gain;
  camgain = 1.0;
  // The settings lock stays held through the three 50 ms waits, so this path takes about 150 ms.
  WriteCMOSAnalogGainRed(handle, gain);
  Sleep(kGainStepMs);
  WriteCMOSAnalogGainGreen(handle, gain);
  Sleep(kGainStepMs);
  WriteCMOSAnalogGainBlue(handle, gain);
  Sleep(kGainStepMs);
  WriteFPGADigitalGain(handle);
  return 0;
}
