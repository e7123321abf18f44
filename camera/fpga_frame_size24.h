// The DDR frame size as the FPGAs that take all 24 bits of it want it: registers 31, 32 and 33 =
// bits 16..23, 8..15 and 0..7. FpgaRegisters::WriteFPGADDRFrameSize keeps the 16-bit form that
// the other families' firmware reads.
#pragma once

#include <cstdint>

#include "camera/fpga_registers.h"

namespace zv {

// Each register's result is ignored, as for the other quantities; the bits above 23 are not sent.
void WriteFPGADDRFrameSize24(FpgaRegisters& fpga, uint64_t handle, uint32_t units);

}  // namespace zv
