/*
 * Compares command packets byte by byte with expected ones. A register block of distinguishable
 * values is built in the old and the new form and held against a map from packet index to byte.
 * Packet and filler counts are tested separately, as arithmetic on the readout size, and the
 * VitaCCD packet and cooler message are compared whole.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "transport/command_packets.h"

namespace {

using zv::RegisterForm;
using zv::RegisterPacket;

// Expected packet: the listed bytes, every other byte 0.
RegisterPacket packet_of(const std::map<int, uint8_t>& bytes) {
  // Starting from zero makes the comparison cover the unlisted bytes too, so a builder that writes
  // a stray byte fails.
  RegisterPacket p{};
  for (const auto& [index, value] : bytes) p[index] = value;
  return p;
}

// A block whose every field holds a distinct value, most of them the number of the packet byte
// they travel in.
CCDREG populated_block() {
  CCDREG c{};
  c.Gain = 0x11;
  c.Offset = 0x22;
  c.ExpTime = 0x01ABCDEF;  // only the low 24 bits travel
  c.HBIN = 0x02;
  c.VBIN = 0x03;
  // The 16-bit fields travel most significant byte first: 0x0102 puts 0x01 in byte 7 and 0x02 in
  // byte 8.
  c.LineSize = 0x0102;
  c.VericalSize = 0x0304;
  c.SKIP_TOP = 0x0506;
  c.SKIP_BOTTOM = 0x0708;
  c.Reg15 = 0x090A;
  c.Reg19 = 0x0B0C;
  c.Reg22 = 0x16;
  c.Reg32 = 0x20;
  c.Speed = 0x21;
  c.Reg35 = 0x23;
  c.Reg36 = 0x24;
  c.Reg37 = 0x25;
  c.Reg38 = 0x26;
  c.Reg42 = 0x2A;
  c.Reg46 = 0x2E;
  c.ExtraPixels = 0x2F30;
  c.ShutterMode = 0x33;
  c.Reg52 = 0x34;
  c.Reg58 = 0x3A;
  c.Reg29 = 0x1D1E;
  c.Reg63 = 0x3F;
  // These two share byte 53: the low nibble of 0xE3 goes on top and that of 0xF5 below, giving
  // 0x35.
  c.Reg53Low = 0xF5;   // high nibble dropped
  c.Reg53High = 0xE3;  // high nibble dropped
  c.Reg57 = 0x39;
  return c;
}

// Bytes 17 and 18 do not come from the block; they are the low half, 0x5678, of the filler passed
// to the builder.
const std::map<int, uint8_t> kPopulatedBytes = {
    {0, 0x11},  {1, 0x22},  {2, 0xAB},  {3, 0xCD},  {4, 0xEF},  {5, 0x02},  {6, 0x03},  {7, 0x01},
    {8, 0x02},  {9, 0x03},  {10, 0x04}, {11, 0x05}, {12, 0x06}, {13, 0x07}, {14, 0x08}, {15, 0x09},
    {16, 0x0A}, {17, 0x56}, {18, 0x78}, {19, 0x0B}, {20, 0x0C}, {22, 0x16}, {29, 0x1D}, {30, 0x1E},
    {32, 0x20}, {33, 0x21}, {35, 0x23}, {36, 0x24}, {37, 0x25}, {38, 0x26}, {42, 0x2A}, {46, 0x2E},
    {47, 0x2F}, {48, 0x30}, {51, 0x33}, {52, 0x34}, {53, 0x35}, {57, 0x39}, {58, 0x3A}, {63, 0x3F},
};

TEST(RegisterPacket, PlacesEveryFieldOfTheBlock) {
  auto old_bytes = kPopulatedBytes;
  old_bytes[59] = 0x12;  // filler bits 31..16, old form only
  old_bytes[60] = 0x34;
  EXPECT_EQ(zv::build_register_packet(populated_block(), 0x12345678, RegisterForm::Old), packet_of(old_bytes));
  EXPECT_EQ(zv::build_register_packet(populated_block(), 0x12345678, RegisterForm::New), packet_of(kPopulatedBytes));
}

TEST(RegisterPacket, SendsTheLow24BitsOfTheExposure) {
  CCDREG c{};
  c.ExpTime = 100000;
  const RegisterPacket p = zv::build_register_packet(c, 0, RegisterForm::New);
  EXPECT_EQ(p[2], 0x01);
  EXPECT_EQ(p[3], 0x86);
  EXPECT_EQ(p[4], 0xA0);
}

struct CountCase {
  uint16_t line, lines, extra;
  uint32_t psize;
  RegisterForm form;
  uint32_t totalp, filler;
};

TEST(RegisterPacket, CountsPacketsAndFiller) {
  // A psize of 0 counts as 1024. In the first row 20000 / 1024 rounds up to 20 packets, leaving 20
  // x 1024 - 20000 = 480 bytes of filler; the new form turns that into 480 / 2 + 16 = 256.
  const CountCase cases[] = {
      {100, 100, 0, 0, RegisterForm::Old, 20, 480},     // 20000 bytes in packets of 1024
      {100, 100, 0, 0, RegisterForm::New, 20, 256},     // filler in words, plus 16
      {100, 100, 0, 20000, RegisterForm::Old, 1, 0},    // exact
      {100, 100, 0, 20000, RegisterForm::New, 1, 16},
      {100, 100, 12, 1024, RegisterForm::Old, 20, 456},  // extra pixels count in the total
      {0, 0, 0, 512, RegisterForm::New, 0, 16},
      {4096, 4096, 0, 1000000, RegisterForm::Old, 34, 445568},  // filler above 16 bits
  };
  for (const auto& c : cases) {
    CCDREG reg{};
    reg.LineSize = c.line;
    reg.VericalSize = c.lines;
    reg.ExtraPixels = c.extra;
    const zv::PacketCounts counts = zv::register_packet_counts(reg, c.psize, c.form);
    EXPECT_EQ(counts.totalp, c.totalp) << c.line << "x" << c.lines << " psize " << c.psize;
    EXPECT_EQ(counts.filler, c.filler) << c.line << "x" << c.lines << " psize " << c.psize;
  }
}

TEST(VitaCCDPacket, MapsTheBlockBytes) {
  uint8_t block[kVitaCCDRegBytes];
  const uint16_t r0 = 0x0708, r2 = 0x1112;  // host order in the block
  std::memcpy(block, &r0, 2);
  std::memcpy(block + 2, &r2, 2);
  // Each value equals the packet index it must reach, which shows that the last three go to bytes
  // 60, 61 and 59, out of sequence.
  const uint8_t singles[] = {0x20, 0x24, 0x3A, 0x21, 0x2A, 0x3C, 0x3D, 0x3B};  // r4..r11
  std::memcpy(block + 4, singles, sizeof singles);
  EXPECT_EQ(zv::build_vita_ccd_packet(block),
            packet_of({{7, 0x07}, {8, 0x08}, {17, 0x11}, {18, 0x12}, {32, 0x20}, {36, 0x24}, {58, 0x3A},
                       {33, 0x21}, {42, 0x2A}, {60, 0x3C}, {61, 0x3D}, {59, 0x3B}}));
}

TEST(CoolerMessage, SetsPowerAndCallerFlags) {
  // Nonzero power sets 0x80 in the last byte, and the caller's value adds only bit 0: 7 with power
  // 255 gives 0x81.
  EXPECT_EQ(zv::cooler_pwm_message(0, 1), (std::array<uint8_t, 3>{0x01, 0x00, 0x01}));
  EXPECT_EQ(zv::cooler_pwm_message(200, 0), (std::array<uint8_t, 3>{0x01, 0xC8, 0x80}));
  EXPECT_EQ(zv::cooler_pwm_message(255, 7), (std::array<uint8_t, 3>{0x01, 0xFF, 0x81}));
}

}  // namespace
