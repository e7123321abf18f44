/*
 * Sends a frame size through FpgaRegisters one byte per register, top byte first: 0x012345 goes
 * out as 0x01, 0x23, 0x45.
 */
#include "camera/fpga_frame_size24.h"

#include "transport/requests.h"

namespace zv {

void WriteFPGADDRFrameSize24(FpgaRegisters& fpga, uint64_t handle, uint32_t units) {
  int shift = 16;
  for (uint16_t reg : FPGA_DDR_FRAME_SIZE) {
    fpga.WriteFPGAReg(handle, reg, static_cast<uint16_t>((units >> shift) & 0xFF));
    shift -= 8;
  }
}

}  // namespace zv
