// KITEMIMOSABASE: the 7400 x 4956 sensor of MIMOSAC, FPGA-sequenced. It shares the sensor, its
// parameter reset and its start-up list with KITEWALNUTBASE.
#pragma once

#include "cameras/usb3/sequenced_base.h"

class KITEMIMOSABASE : public SequencedBase {
 protected:
  explicit KITEMIMOSABASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;
};
