// KITEMIMOSABASE: the 7400 x 4956 sensor of MIMOSAC, FPGA-sequenced. It shares the sensor, its
// parameter reset and its start-up list with KITEWALNUTBASE.
#pragma once

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_base.h"

namespace zv {
// The single frame's DDR read: the last cycle reads every piece the level holds.
inline constexpr DdrReadOptions kDdrKiteMimosaBase{1, 1, 0, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEMIMOSABASE : public SequencedBase {
 protected:
  explicit KITEMIMOSABASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;
};
