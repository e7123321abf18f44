// The simulated USB2 cameras with an AR-type sensor: the window of first/last row and column
// registers counted from the array's first address, the power-up values read back through 0xB7,
// the sequencer load, and the 0xC9 speed byte beside 0xC8. Requests are written from the byte
// layouts, not from the library's encoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim_usb2_rig.h"

namespace {

using zv::sim::Usb2Window;
using zv::test::image_of;
using zv::test::SimUsb2;
using zv::test::usb2_image;
using zv::usb::Status;

class SimUsb2ArSensor : public SimUsb2 {
 protected:
  // The window as the registers take it: first row and column, last row and column.
  void ar_window(uint16_t first_column, uint16_t first_row, uint16_t last_column, uint16_t last_row) {
    write_reg(0x3002, first_row);
    write_reg(0x3004, first_column);
    write_reg(0x3006, last_row);
    write_reg(0x3008, last_column);
  }
  std::vector<uint8_t> next_image() { return image_of(read_frame()); }
};

struct SimArWindowCase {
  const char* what;
  const char* model;
  // Without a value the registers are left alone and the power-up window is checked. The order is
  // that of ar_window's arguments.
  std::optional<std::vector<uint16_t>> registers;  // first column, first row, last column, last row
  Usb2Window expected;                             // sensor column and row of sample (0, 0), size
};

TEST_F(SimUsb2ArSensor, TheWindowIsLastMinusFirstPlusOneCountedFromTheArraysFirstAddress) {
  // EGRET's array starts at address 4, so 964 to 1283 is column 960, 320 wide. Cutting works on
  // both sides: from 1200 on, 1280 - 1196 leaves 84 columns, and of columns 0 to 9 only 4 to 9
  // exist, which is 6. When the last column is before the first, the width and the column are 0
  // while the rows still count, 500 to 600 being 101.
  const SimArWindowCase cases[] = {
      {"power-up: 1283 - 4 + 1 = 1280", "EGRET", std::nullopt, {0, 0, 1280, 960}},
      {"320 x 240 at 960, 50: X0 + 323 - (X0 + 4) + 1", "EGRET", std::vector<uint16_t>{964, 54, 1283, 293},
       {960, 50, 320, 240}},
      {"1024 x 768 at 256, 192", "LARK_M", std::vector<uint16_t>{260, 196, 1283, 963}, {256, 192, 1024, 768}},
      {"o = 0: power-up 728 x 512", "MARTIN_C", std::nullopt, {0, 0, 728, 512}},
      {"o = 0: 640 x 480 at 88, 32", "MARTIN_C", std::vector<uint16_t>{88, 32, 727, 511}, {88, 32, 640, 480}},
      {"past the array's end: cut to it", "TERNDAMSONF_M", std::vector<uint16_t>{1200, 900, 2000, 5000},
       {1196, 896, 84, 64}},
      {"before the array's first address: cut to it", "POLARWISP", std::vector<uint16_t>{0, 2, 9, 13},
       {0, 0, 6, 10}},
      {"last before first: nothing", "LARK_C", std::vector<uint16_t>{500, 500, 499, 600}, {0, 496, 0, 101}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& cam = attach(c.model);
    if (c.registers) {
      const auto& r = *c.registers;
      ar_window(r[0], r[1], r[2], r[3]);
    }
    EXPECT_EQ(cam.window(), c.expected);
    // Each case needs a sensor at its power-up values, or the window of the case before would show
    // through.
    TearDown();
  }
}

TEST_F(SimUsb2ArSensor, FramesCarryTheWindowsPatternAtEightAndTwelveBits) {
  auto& cam = attach("EGRET");
  cam.set_frame_interval_ms(0);
  const Usb2Window full{0, 0, 1280, 960};
  start_stream();
  EXPECT_EQ(next_image(), usb2_image(cam, full, 8, 0));

  // The 320 x 240 window at X0 = 960, Y0 = 50 at 12 bits, from the next frame to begin.
  ar_window(964, 54, 1283, 293);
  // The byte 1 selects two-byte samples, which is why the size expected below doubles.
  ASSERT_EQ(out(0xCD, 0, 0, {1}), Status::Ok);
  const Usb2Window small{960, 50, 320, 240};
  std::vector<uint8_t> twelve;
  // A frame may already have begun in the old format when the registers were written, so one
  // full-size frame can come first. Size tells them apart: 1228800 bytes against 153600.
  for (int i = 0; i < 2 && twelve.size() != 320u * 240 * 2; ++i) twelve = next_image();
  ASSERT_EQ(twelve.size(), 320u * 240 * 2);
  // How many frames came before depends on the loop above, so the number is taken from the camera:
  // the last frame sent is the one just read.
  const uint64_t n = cam.frames_sent() - 1;
  EXPECT_EQ(twelve, usb2_image(cam, small, 12, n));
  // Sample (0, 0) is sensor pixel (0x3004 - 4, 0x3002 - 4), as [v >> 4, v & 0x0F].
  const uint16_t v = zv::sim::pattern16(960, 50, n) >> 4;
  EXPECT_EQ((std::vector<uint8_t>{twelve[0], twelve[1]}),
            (std::vector<uint8_t>{static_cast<uint8_t>(v >> 4), static_cast<uint8_t>(v & 0x0F)}));

  // MARTIN_C counts from address 0.
  TearDown();
  auto& martin = attach("MARTIN_C");
  martin.set_frame_interval_ms(0);
  // With a first address of 0 nothing is taken off: 727 - 88 + 1 = 640 and 511 - 32 + 1 = 480.
  ar_window(88, 32, 727, 511);
  start_stream();
  EXPECT_EQ(next_image(), usb2_image(martin, {88, 32, 640, 480}, 8, 0));
}

struct PowerUpCase {
  const char* model;
  std::vector<std::pair<uint16_t, uint16_t>> values;
};

TEST_F(SimUsb2ArSensor, AFreshSensorAnswersItsPowerUpValuesAndLineLengthThroughB7) {
  // The window values agree with the power-up sizes: rows 4 to 963 are 960 and columns 4 to 1283
  // are 1280, while MARTIN_C's 0 to 511 and 0 to 727 give 512 and 728.
  const PowerUpCase cases[] = {
      {"EGRET",
       {{0x3002, 4}, {0x3004, 4}, {0x3006, 963}, {0x3008, 1283}, {0x300A, 990}, {0x300C, 1650}, {0x301E, 0x00C8}}},
      {"TERNDAMSONS_C", {{0x300C, 1650}, {0x30B0, 0x1300}, {0x305E, 32}, {0x3EE4, 0xD208}}},
      {"MARTIN_C",
       {{0x3002, 0}, {0x3004, 0}, {0x3006, 511}, {0x3008, 727}, {0x300A, 541}, {0x300C, 469}, {0x3058, 0x103B}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto& cam = attach(c.model);
    for (const auto& [reg, value] : c.values) EXPECT_EQ(read_reg(reg), value) << std::hex << reg;
    EXPECT_TRUE(cam.register_writes().empty()) << "power-up values are not writes";
    TearDown();
  }
}

TEST_F(SimUsb2ArSensor, TheLineLengthReadsBackAsWrittenOrZeroWhileTheReadPathIsStuck) {
  auto& cam = attach("EGRET");
  write_reg(0x300C, 3150);
  // Registers are read high byte first: 3150 is 0x0C4E.
  EXPECT_EQ(in(0xB7, 0, 0x300C, 2), (std::vector<uint8_t>{0x0C, 0x4E}));

  // Fixes what reads of this one register return. Writes still reach the register behind it, so
  // 1388 appears as soon as the fixed answer is taken away.
  cam.answer_reads(0x300C, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_reg(0x300C), 0) << "read " << i;
  write_reg(0x300C, 1388);
  EXPECT_EQ(read_reg(0x300C), 0);
  EXPECT_EQ(cam.register_value(0x300C), 1388) << "the register itself holds the write";
  EXPECT_EQ(read_reg(0x3008), 1283) << "other registers read as ever";

  cam.answer_reads(0x300C, std::nullopt);
  EXPECT_EQ(read_reg(0x300C), 1388);
  // The two host writes, 3150 and 1388. Neither the reads nor the fixed answer add to the log.
  EXPECT_EQ(cam.register_writes_of(0x300C).size(), 2u);
}

TEST_F(SimUsb2ArSensor, TheSequencerLoadIsRecordedWordByWord) {
  auto& cam = attach("LARK_M");
  EXPECT_EQ(cam.sequencer_loads(), 0u);
  write_reg(0x3086, 0x1111);  // no load open: a register write only
  EXPECT_TRUE(cam.sequencer_program().empty());

  const std::vector<uint16_t> program = {0x0025, 0x5050, 0x2D26, 0x0828, 0x2C2C};
  // 0x8000 in 0x3088 opens a load; from here on each write to 0x3086 adds a word to the program.
  write_reg(0x3088, 0x8000);
  for (uint16_t word : program) write_reg(0x3086, word);
  EXPECT_EQ(cam.sequencer_program(), program);
  EXPECT_EQ(cam.sequencer_loads(), 1u);
  // Six writes: the five words of the program and the 0x1111 sent before a load was open.
  EXPECT_EQ(cam.register_writes_of(0x3086).size(), program.size() + 1) << "every word is on the wire log";

  // A second load replaces the program; a write elsewhere between the words is no word.
  write_reg(0x3088, 0x8000);
  write_reg(0x3086, 0xAAAA);
  // This write must neither end the load nor appear in the program, so 0xBBBB still follows 0xAAAA
  // directly.
  write_reg(0x301A, 0x10D8);
  write_reg(0x3086, 0xBBBB);
  EXPECT_EQ(cam.sequencer_program(), (std::vector<uint16_t>{0xAAAA, 0xBBBB}));
  EXPECT_EQ(cam.sequencer_loads(), 2u);

  // Another address ends the load.
  write_reg(0x3088, 0x0010);
  // With the load ended, 0xCCCC is a plain register write and the earlier program stays as it was.
  write_reg(0x3086, 0xCCCC);
  EXPECT_EQ(cam.sequencer_program(), (std::vector<uint16_t>{0xAAAA, 0xBBBB}));
}

TEST_F(SimUsb2ArSensor, SpeedBytesOfC8AndC9AreKeptInOrderWithTheirRequest) {
  auto& cam = attach("MARTIN_C");
  ASSERT_EQ(out(0xC9, 0, 0, {2}), Status::Ok);
  ASSERT_EQ(out(0xC8, 0, 0, {1}), Status::Ok);
  ASSERT_EQ(out(0xC9, 0, 0, {0}), Status::Ok);
  EXPECT_EQ(out(0xC9, 0, 0, {}), Status::Stalled) << "no byte, no speed";
  EXPECT_TRUE(in(0xC9, 0, 0, 1, Status::Stalled).empty()) << "nothing to read";

  const auto speeds = cam.speed_bytes();
  // The two stalled requests leave no entry, so only the three accepted bytes are here.
  ASSERT_EQ(speeds.size(), 3u);
  const std::vector<std::pair<int, int>> seen = {{speeds[0].request, speeds[0].value},
                                                 {speeds[1].request, speeds[1].value},
                                                 {speeds[2].request, speeds[2].value}};
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0xC9, 2}, {0xC8, 1}, {0xC9, 0}}));
  // Less or equal, because requests this close together can carry the same microsecond.
  EXPECT_LE(speeds[0].time_us, speeds[2].time_us);
}

TEST_F(SimUsb2ArSensor, TheStreamOfEachProductEndsInTheMarkerAndTheTemperatureByte) {
  for (const char* model : {"POLARWISP", "TERNDAMSONS_M"}) {
    SCOPED_TRACE(model);
    auto& cam = attach(model);
    cam.set_frame_interval_ms(0);
    ar_window(4, 4, 323, 243);
    // Set before the stream starts, so that frame 0 already carries it; image_of is given the same
    // -12 to expect.
    cam.set_temperature(-12);
    start_stream();
    EXPECT_EQ(image_of(read_frame(), -12), usb2_image(cam, {0, 0, 320, 240}, 8, 0));
    TearDown();
  }
}

}  // namespace
