// The large sensor that MIMOSA and WALNUT share: its parameter reset, its start-up list and the
// FPGA and sensor start-up (each base gives the FPGA window it begins with).
#include <cstdint>

#include "cameras/usb3/sequenced_base.h"
#include "cameras/usb3/sequenced_tables.h"
#include "transport/requests.h"

namespace {

namespace sq = zv::sequenced;
constexpr uint8_t kPllSelect = 2;

}  // namespace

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
