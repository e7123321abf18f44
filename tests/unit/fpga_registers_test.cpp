// The FPGA register operations on the wire (request 0xB9: register in wIndex, value in wValue,
// in the order the firmware needs) and the DDR fill-level reads (request 0xBC).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "camera/fpga_registers.h"
#include "support/ddr_camera_rig.h"
#include "zorvex.h"

namespace {

using zv::FpgaRegisters;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Each row pairs a call on FpgaRegisters with the exact register and value pairs it must put on
// the wire, and one loop runs all the rows. The later tests cover what a table can't show: the
// delay inside a reset, the error from an unplugged camera, and the fill level of the DDR memory.
// That level is checked first as plain byte decoding, then through simulated reads, then with
// reads that fail. Each test builds its own DdrCameraRig, whose trace records the requests and
// whose forced_level sets the level the simulated camera reports.
struct WriterCase {
  const char* name;
  std::function<void(FpgaRegisters&, uint64_t)> call;
  Writes wire;
};

TEST(FpgaRegisters, WritersSendEachRegisterInTheFirmwaresOrder) {
  // Values are split into bytes with the high byte first: 70000 is 0x00011170, so registers 22 to
  // 25 get 0, 1, 0x11 and 0x70. Register numbers need not rise with the bytes: AMPV start writes
  // 16 and 17 before 14 and 15, and AMPV end jumps from 13 to 9. The comparison is ordered, so
  // swapping two writes fails a row even when the final register contents would be the same.
  const std::vector<WriterCase> cases = {
      {"VMAX 70000", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAVMAX(h, 70000); }, {{22, 0}, {23, 1}, {24, 0x11}, {25, 0x70}}},
      {"HMAX", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAHMAX(h, 0x01020304); }, {{26, 1}, {27, 2}, {28, 3}, {29, 4}}},
      {"AMPV start 7000", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAAMPVStart(h, 7000); },
       {{16, 0}, {17, 0}, {14, 0x1B}, {15, 0x58}}},
      {"AMPV end", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAAMPVEnd(h, 0x0A0B0C0D); },
       {{12, 0x0A}, {13, 0x0B}, {9, 0x0C}, {10, 0x0D}}},
      {"DDR frame size 60000", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGADDRFrameSize(h, 60000); },
       {{31, 0}, {32, 0xEA}, {33, 0x60}}},
      {"bits 8", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGABits(h, 8); }, {{2, 0}}},
      {"bits 12", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGABits(h, 12); }, {{2, 1}}},
      {"bits 16", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGABits(h, 16); }, {{2, 1}}},
      {"frames 258", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAFrames(h, 258); }, {{37, 1}, {38, 2}}},
      {"digital gain", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGADigitalGain(h, 64); },
       {{18, 64}, {19, 1}, {20, 1}, {21, 1}}},
      {"reg41 all ones", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAReg41(h, 0xFFFFFFFF); },
       {{41, 255}, {42, 255}, {43, 255}, {44, 255}}},
      {"capture", [](FpgaRegisters& f, uint64_t h) { f.StartFPGACapture(h); f.StopFPGACapture(h); }, {{35, 1}, {35, 0}}},
      {"single mode", [](FpgaRegisters& f, uint64_t h) { f.EnableFPGASingleMode(h); f.DisableFPGASingleMode(h); },
       {{36, 1}, {36, 0}}},
      {"ddr", [](FpgaRegisters& f, uint64_t h) { f.EnableFPGADDR(h); f.DisableFPGADDR(h); }, {{30, 1}, {30, 0}}},
      {"single bytes",
       [](FpgaRegisters& f, uint64_t h) {
         // Five one-register writers share a row; the expected list follows the order of these
         // calls.
         f.ClearFPGAReg34(h);
         f.WriteFPGALongExposure(h, 1);
         f.WriteFPGAReg55(h, 2);
         f.WriteFPGAReg40(h, 2);
         f.WriteFPGAAMPV(h, 1);
       },
       {{34, 0}, {54, 1}, {55, 2}, {40, 2}, {8, 1}}},
      // 4956 lines of 925 units: the lines first.
      {"window", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAWindow(h, 925, 4956); },
       {{45, 0x13}, {46, 0x5C}, {47, 0x03}, {48, 0x9D}}},
      {"reg50 8408", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAReg50(h, 8408); }, {{50, 0x20}, {51, 0xD8}}},
      {"reg52 58", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGAReg52(h, 58); }, {{52, 0}, {53, 58}}},
      {"sleep frames 65534", [](FpgaRegisters& f, uint64_t h) { f.WriteFPGASleepFrames(h, 65534); },
       {{56, 0xFF}, {57, 0xFE}}},
      {"sensor reset", [](FpgaRegisters& f, uint64_t h) { f.ResetCMOS(h); }, {{0, 0}, {0, 1}}},
  };
  for (const WriterCase& c : cases) {
    // A new rig for each row keeps the previous writer's requests out of fpga_writes().
    zv::test::DdrCameraRig rig;
    FpgaRegisters fpga(rig.cam);
    c.call(fpga, rig.handle);
    EXPECT_EQ(rig.fpga_writes(), c.wire) << c.name;
    for (const auto& e : rig.device->trace().controls(0xB9)) {
      // 0x40 marks a vendor request from host to device, addressed to the device itself.
      EXPECT_EQ(e.setup.request_type, 0x40) << c.name;
      ASSERT_EQ(e.data.size(), 1u) << c.name;
      // The one data byte repeats the low byte of wValue, so the value travels twice in the same
      // request.
      EXPECT_EQ(e.data[0], e.setup.value & 0xFF) << c.name;
    }
  }
}

TEST(FpgaRegisters, ResetPulsesTheFrameLogicAMillisecondApart) {
  zv::test::DdrCameraRig rig;
  FpgaRegisters fpga(rig.cam);
  EXPECT_EQ(fpga.ResetFPGA(rig.handle), 0);
  const auto writes = rig.device->trace().controls(0xB9);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].setup.index, 1);
  // Register 1 goes to 1 and then back to 0; the order matters, as ending on 1 would leave the
  // reset asserted.
  EXPECT_EQ(writes[0].setup.value, 1);
  EXPECT_EQ(writes[1].setup.value, 0);
  // Trace times are in microseconds, so 1000 is the millisecond; it is a lower bound because a
  // sleep may run longer.
  EXPECT_GE(writes[1].time_us - writes[0].time_us, 1000);
}

TEST(FpgaRegisters, AWriteToAnUnpluggedCameraReportsTheError) {
  zv::test::DdrCameraRig rig;
  FpgaRegisters fpga(rig.cam);
  rig.device->unplug();
  // The cast puts the return code in the same unsigned form as ZORVEX_ERROR for the comparison.
  EXPECT_EQ(static_cast<uint32_t>(fpga.WriteFPGAReg(rig.handle, 35, 1)), ZORVEX_ERROR);
}

TEST(FpgaRegisters, FillLevelsDecodeFromTheAnswerBytes) {
  // The formats differ in byte order: this one has the high byte first, while the 32-bit one below
  // has the low byte first.
  EXPECT_EQ(zv::decode_ddr_level24(std::array<uint8_t, 3>{0x01, 0x02, 0x03}), 0x010203);
  EXPECT_EQ(zv::decode_ddr_level32(std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x04}), 0x04030201);
  // The raw value is 0x0800, or 2048, and one unit is 64 of it, which gives 32.
  EXPECT_EQ(zv::decode_ddr_level32_units(std::array<uint8_t, 4>{0x00, 0x08, 0x00, 0x00}), 32);
  EXPECT_EQ(zv::decode_ddr_level24_le_bytes(std::array<uint8_t, 3>{0xE8, 0x03, 0x00}), 1000 * 512);
  // 0xFFFFFF * 512 is 8589934080, far beyond an int32_t, so the result is held at INT32_MAX
  // instead of wrapping to a negative level.
  EXPECT_EQ(zv::decode_ddr_level24_le_bytes(std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}), INT32_MAX);  // saturated
  // The top five bits of the raw value are not part of the count.
  EXPECT_EQ(zv::decode_ddr_level32_units(std::array<uint8_t, 4>{0x40, 0x00, 0x00, 0xF8}), 1);
}

TEST(FpgaRegisters, FillLevelsAreReadOverTheWire) {
  zv::test::DdrCameraRig rig;
  FpgaRegisters fpga(rig.cam);
  rig.forced_level = 8192;
  EXPECT_EQ(fpga.ReadDDRNum(rig.handle), 8192);
  EXPECT_EQ(fpga.ReadDDRNum32Units(rig.handle), 8192);
  // The 4-byte answer carries the level times 64. ReadDDRNum32 returns it undivided, while
  // ReadDDRNum32Units divides it back to 8192.
  EXPECT_EQ(fpga.ReadDDRNum32(rig.handle), 8192 * 64);
  EXPECT_EQ(fpga.read_ddr_level(rig.handle, zv::DdrLevelFormat::Units32), 8192);
  const auto reads = rig.device->trace().controls(0xBC);
  ASSERT_EQ(reads.size(), 4u);
  // 0xC0 is the vendor request in the other direction, from device to host.
  EXPECT_EQ(reads[0].setup.request_type, 0xC0);
  EXPECT_EQ(reads[0].setup.value, 0);
  EXPECT_EQ(reads[0].setup.index, 4);
  EXPECT_EQ(reads[0].setup.length, 3);
  EXPECT_EQ(reads[1].setup.length, 4);
}

// A failed read must not leave the level to whatever the answer buffer held.
TEST(FpgaRegisters, AFailedFillLevelReadReportsZero) {
  zv::test::DdrCameraRig rig;
  FpgaRegisters fpga(rig.cam);
  rig.forced_level = 5000;
  // kEveryTime keeps the stall in place for all four reads below, until clear_faults() removes it.
  rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBC, 0, zv::sim::kEveryTime});
  EXPECT_EQ(fpga.ReadDDRNum(rig.handle), 0);
  EXPECT_EQ(fpga.ReadDDRNum32(rig.handle), 0);
  EXPECT_EQ(fpga.ReadDDRNum32Units(rig.handle), 0);
  // The checked read tells the failure from an empty DDR.
  EXPECT_EQ(fpga.read_ddr_level_checked(rig.handle), std::nullopt);
  rig.device->clear_faults();
  // The level was 5000 all along, so the zeros above came from the failed reads and not from the
  // rig.
  EXPECT_EQ(fpga.read_ddr_level_checked(rig.handle), std::optional<int32_t>(5000));
  rig.forced_level = 0;
  // An empty DDR is an optional holding 0, not nullopt; a caller must test for a value before
  // using the level.
  EXPECT_EQ(fpga.read_ddr_level_checked(rig.handle), std::optional<int32_t>(0));
  rig.device->unplug();
  // An unplugged camera gives the same pair of results as a stalled request: 0 from the plain read
  // and nullopt from the checked one.
  EXPECT_EQ(fpga.ReadDDRNum(rig.handle), 0);
  EXPECT_EQ(fpga.read_ddr_level_checked(rig.handle), std::nullopt);
}

}  // namespace
