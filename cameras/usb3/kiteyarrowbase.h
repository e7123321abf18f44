// KITEYARROWBASE: the base of the YARROW cameras (a 4656 x 3522 sensor with 16-bit registers
// behind the USB3 FPGA). The sensor starts from one of two register lists, by output depth; every
// setting then reaches the camera through UpdateParameters, which sends only what differs from the
// value last sent, in a fixed order. Single frames are exposed into the camera's DDR memory (two a
// capture); live frames stream through the record's port. Settings and UpdateParameters are in
// kiteyarrowbase.cpp; the lists in kiteyarrowbase_tables.cpp; the two models in
// kiteyarrowbase_models.cpp.
#pragma once

#include <cstdint>

#include "camera/ddr_reader.h"
#include "camera/sensor_register_bus.h"
#include "camera/shadowed_value.h"
#include "cameras/usb3/kiteddrcoolbase.h"

namespace zv {
// The single frame's DDR read: two frames a capture, every packet of the first cycle read in it.
inline constexpr DdrReadOptions kDdrKiteYarrowBase{2, 0, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEYARROWBASE : public KITEDDRCOOLBASE {
 public:
  ~KITEYARROWBASE() override;
  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  // Red goes by 0xF6 and blue by 0xF7 on this camera.
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  void UpdateParameters(uint64_t handle) override;
  uint32_t GetApproxDDR() override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  // The fill level in stream mode (kept in ddrbuffercap), the DDR switch otherwise; never
  // changes the switch.
  double GetDDR(uint64_t handle) override;
  int32_t SetDDR(uint64_t handle, double value) override;

  void ResetParameters();
  // The sensor reset and the register list of the output depth.
  void InitCMOSRegs(uint64_t handle);

  // ---- wanted values and their shadows (the value last sent), beside the family's pllratio,
  // vmax, hmax, fpgareg41, hmax_ref and vmax_ref ----
  uint16_t gainreg84 = 256, gainreg82 = 256;
  uint8_t oldddr = 0xFF;  // the low byte of ddrvalue last sent
  zv::Shadowed<uint32_t> ddrframesize;
  uint32_t oldchipoutputsizex = 0, oldchipoutputsizey = 0, oldchipoutputbits = 0;
  zv::Shadowed<int32_t> eleshutter;
  double oldgain = 4294967295.0;
  uint32_t oldoffset = 0xFFFFFFFF;
  zv::Shadowed<uint8_t> singlemode;
  zv::Shadowed<uint32_t> ampvstart, ampvend;
  zv::Shadowed<uint8_t> ampvon;
  uint32_t vlines = 0;
  uint32_t approxddr = 0;

 protected:
  explicit KITEYARROWBASE(const zv::ModelProfile& profile);

  zv::SensorRegisterBus sensor{*this};

 private:
  // Step 10 of UpdateParameters: the list, the depth's registers, the window and, in stream mode,
  // the reader, unless the sensor already runs this output.
  void program_sensor(uint64_t handle);
  void write_window(uint64_t handle);
  int32_t word(uint64_t handle, uint16_t reg, uint16_t value, uint16_t select = 0);
  // Live view runs: a setting asked again as it stands is sent nowhere.
  bool runs_live() const;
  // Live frames from the stream; single frames out of the DDR memory, no lookup table.
  static const zv::FramePipelines kFramePipelines;

  // The sensor holds the list and the output the shadows say (the camera's islive of the
  // original, which the live session now keeps for the reader alone).
  bool programmed_ = false;
};
