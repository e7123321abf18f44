#include "cameras/usb3/kitewalnutbase.h"

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"
#include "cameras/usb3/sequenced_tables.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace sq = zv::sequenced;
constexpr uint32_t kGainStepMs = 50;
constexpr uint8_t kPllSelect = 2;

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
  camred2green = camgreen = camblue2green = gain;
  camgain = 1.0;
  WriteCMOSAnalogGainRed(handle, gain);
  Sleep(kGainStepMs);
  WriteCMOSAnalogGainGreen(handle, gain);
  Sleep(kGainStepMs);
  WriteCMOSAnalogGainBlue(handle, gain);
  Sleep(kGainStepMs);
  WriteFPGADigitalGain(handle);
  return 0;
}

// The FPGA's preamble with the sensor's frame timing, then the sensor's list.
void SequencedBase::InitCMOSRegs(uint64_t handle) {
  for (const sq::RegisterByte& w : sq::large_sensor_fpga_preamble()) fpga.WriteFPGAReg(handle, w.reg, w.value);
  fpga.WriteFPGAVMAX(handle, sq::kLargeSensorPreambleVmax);
  fpga.WriteFPGAHMAX(handle, sq::kLargeSensorPreambleHmax);
  for (const sq::RegisterByte& w : sq::large_sensor_fpga_window()) fpga.WriteFPGAReg(handle, w.reg, w.value);
  for (const sq::RegisterByte& w : sq::large_sensor_startup()) WriteCMOSReg(handle, w.reg, w.value);
}

void SequencedBase::start_large_sensor(uint64_t handle, uint16_t window_units, uint16_t window_lines) {
  fpga.WriteFPGALongExposure(handle, 0);
  WriteCMOSReg(handle, 0, 0);
  fpga.StopFPGACapture(handle);
  fpga.EnableFPGADDR(handle);
  fpga.WriteFPGADDRFrameSize(handle, kDdrFrameUnits);
  fpga.WriteFPGAReg41(handle, 0xFFFFFFFF);
  fpga.WriteFPGAReg(handle, zv::FPGA_PLL, kPllSelect);
  pllratio = seq().pllratio;
  fpga.ResetCMOS(handle);
  fpga.WriteFPGAHMAX(handle, hmax_ref);
  fpga.WriteFPGAVMAX(handle, vmax_ref);
  fpga.WriteFPGAWindow(handle, window_units, window_lines);
  InitCMOSRegs(handle);
  WriteCMOSSHR(handle, 1);
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAAMPV(handle, 0);
  InitFPGAReplayList(handle);
  WriteCMOSAnalogGainRed(handle, camred2green);
  WriteCMOSAnalogGainGreen(handle, camgreen);
  WriteCMOSAnalogGainBlue(handle, camblue2green);
  WriteCMOSReg(handle, 1, 2);
  WriteCMOSReg(handle, 26, 7);
  SetChipOffset(handle, camoffset);
  WriteFPGADigitalGain(handle);
  fpga.StartFPGACapture(handle);
}
