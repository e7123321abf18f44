// KITEWALNUTBASE: the 6056 x 4084 sensor of WALNUTC, FPGA-sequenced; its start-up list is the
// one KITEMIMOSABASE runs too.
#pragma once

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_base.h"

namespace zv {
// The single frame's DDR read.
inline constexpr DdrReadOptions kDdrKiteWalnutBase{1, 1, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEWALNUTBASE : public SequencedBase {
 public:
  // Single mode: the colour gains a step apart, and camgain reads back 1.0.
  int32_t SetChipGain(uint64_t handle, double gain) override;

 protected:
  explicit KITEWALNUTBASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;
};
