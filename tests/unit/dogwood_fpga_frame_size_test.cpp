// The 24-bit DDR frame size of the DOGWOOD FPGA: registers 31, 32, 33 = bits 16..23, 8..15, 0..7,
// where the 16-bit writer sends 0 for the top byte.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "camera/fpga_frame_size24.h"
#include "support/ddr_camera_rig.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

TEST(FpgaFrameSize24, SendsAllThreeBytesTopFirst) {
  struct Case {
    uint32_t units;
    Writes wire;
  };
  for (const Case& c : {Case{0x123456, {{31, 0x12}, {32, 0x34}, {33, 0x56}}},
                        Case{39890, {{31, 0}, {32, 0x9B}, {33, 0xD2}}},
                        Case{0xFF123456, {{31, 0x12}, {32, 0x34}, {33, 0x56}}}}) {
    zv::test::DdrCameraRig rig;
    zv::FpgaRegisters fpga(rig.cam);
    zv::WriteFPGADDRFrameSize24(fpga, rig.handle, c.units);
    EXPECT_EQ(rig.fpga_writes(), c.wire) << c.units;
  }
}

}  // namespace
