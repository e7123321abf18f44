// KITEHEMLOCKBASE: the 6088 x 4052 sensor of HEMLOCKC, FPGA-sequenced. Its exposure is programmed
// whenever it is set; its white balance is the FPGA's colour gains; a single exposure after a
// window change first flushes two frames out of the DDR memory; FPGA register 49 is up from an
// exposure's start until its frame is delivered.
#pragma once

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_base.h"

namespace zv {
// The single frame's DDR read.
inline constexpr DdrReadOptions kDdrKiteHemlockBase{1, 1, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEHEMLOCKBASE : public SequencedBase {
 public:
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  explicit KITEHEMLOCKBASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;
  WindowReadout program_window(uint64_t handle, const zv::Rect& unbinned) override;

 private:
  // An FPGA colour gain: the setting stored and its registers written with it.
  int32_t set_fpga_colour(uint64_t handle, std::atomic<double>& setting, std::initializer_list<uint16_t> registers,
                          double value);
};
