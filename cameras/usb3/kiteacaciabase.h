// KITEACACIABASE: the 4968 x 3378 sensor of ACACIAC, FPGA-sequenced, on chip select 129. Unlike
// the large sensor its transfer depth follows the output (8 bits at a faster clock), a single
// exposure always runs at the 16-bit clock, and the live start empties the queue.
#pragma once

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_base.h"

namespace zv {
// The single frame's DDR read: every packet of the first cycle read in it.
inline constexpr DdrReadOptions kDdrKiteAcaciaBase{1, 0, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEACACIABASE : public SequencedBase {
 public:
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;

  // The readout clock for the depth: code 3 at 16 bits, 2 at 8.
  void WriteFPGAPLL(uint64_t handle);

 protected:
  explicit KITEACACIABASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;

 private:
  struct Clock {
    uint8_t code;
    double period_us;
  };
  Clock clock_for_depth() const;
  void InitCMOSRegs(uint64_t handle);
};
