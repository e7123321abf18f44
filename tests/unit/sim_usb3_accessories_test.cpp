// The simulated USB3 camera's firmware cooler, filter wheel, guide relays, white balance and
// FPGA register bank, as a host drives them by vendor request.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim_usb3_rig.h"
#include "support/wait_until.h"

namespace {

using zv::test::SimUsb3;
using zv::usb::Status;

// Drives the camera's accessories by vendor request and compares the answers with the state of the
// model's matching part. Some tests also set that part directly, to fix a temperature, a power or
// a wheel position before asking for it over the bus. Order matters for the wheel, where 0xC1
// carries the question and 0xC3 fetches the answer to the latest one. In the register bank, four
// byte-wide registers join high byte first: 00 01 11 70 is 70000.
TEST_F(SimUsb3, FpgaWritesTakeTheValueFromWValueInOrder) {
  attach();
  fpga(22, 0);
  fpga(23, 1);
  fpga(24, 0x11);
  fpga(25, 0x70);
  EXPECT_EQ(model_->fpga().quantity({22, 23, 24, 25}), 70000u);
  const auto writes = model_->fpga().writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].reg, 23);
  EXPECT_EQ(writes[1].value, 1) << "the data byte 0x5A means nothing";
  EXPECT_LE(writes[0].time_us, writes[3].time_us);
  EXPECT_EQ(out(0xB9, 1, 256, {1}), Status::Stalled) << "a bank of 256 registers";
}

TEST_F(SimUsb3, TheFirmwareCoolerRegulatesToTheTargetItIsSent) {
  zv::platform::set_time_scale(50);
  // The lowest temperature in reach is 20.0 - 40.0 = -20.0 degrees, so a target below that would
  // leave the wait below to fail.
  attach({.thermal = {.ambient_c = 20.0, .max_drop_c = 40.0, .time_constant_ms = 2000.0}});
  // The answer is a sign byte, the size in tenths of a degree high byte first, then the power: 0,
  // 0, 200 is +20.0.
  EXPECT_EQ(in(0xF2, 0, 0, 4), (std::vector<uint8_t>{0, 0, 200, 0})) << "20.0 degrees, cooler off";

  ASSERT_EQ(out(0xF4, 0, 0, {1, 0}), Status::Ok);
  ASSERT_EQ(out(0xF3, 0, 0, {1, 0, 107}), Status::Ok);  // -10.7 degrees
  EXPECT_EQ(model_->cooler().target_c(), -10.7);
  EXPECT_EQ(model_->cooler().automatic(), true);
  // Sign byte 1 means below zero, and 3 tenths of slack accepts -10.4 to -11.0 degrees.
  ASSERT_TRUE(zv::test::wait_until([&] {
    const auto b = in(0xF2, 0, 0, 4);
    return b[0] == 1 && std::abs((b[1] * 256 + b[2]) - 107) <= 3;
  }));
  EXPECT_GT(in(0xF2, 0, 0, 4)[3], 0) << "the firmware's own power";

  ASSERT_EQ(out(0xF4, 0, 0, {0, 127}), Status::Ok);  // manual, full power
  // The power reads back as twice the manual byte: 127 sent gives 254.
  EXPECT_EQ(in(0xF2, 0, 0, 4)[3], 254);
  model_->cooler().hold_temperature(-15.5);
  EXPECT_EQ(std::vector<uint8_t>(in(0xF2, 0, 0, 4)).at(2), 155);
  EXPECT_EQ(in(0xF2, 0, 0, 4)[0], 1);
  model_->cooler().hold_power(80);
  // The held temperature stays at -15.5 while the power is held too; the two holds are
  // independent.
  EXPECT_EQ(in(0xF2, 0, 0, 4), (std::vector<uint8_t>{1, 0, 155, 80}));
  model_->cooler().hold_power(std::nullopt);
  EXPECT_EQ(in(0xF2, 0, 0, 4)[3], 254) << "the thermal model's power again";
}

TEST_F(SimUsb3, TheFilterWheelAnswersTheLastQuestion) {
  struct Case {
    const char* name;
    zv::sim::WheelSetup setup;
    std::string order;
    uint16_t length;
    std::vector<uint8_t> answer;
  };
  // A setup lists presence, slot count and current slot. Slots and counts travel as ASCII digits,
  // a version answer is padded with zeros to 8 bytes, and an absent wheel gives a zero byte for
  // its slot.
  const std::vector<Case> cases = {
      {"slot now", {true, 7, '3'}, "NOW", 1, {'3'}},
      {"slot count", {true, 7, '1'}, "MXP", 1, {'7'}},
      {"connected", {true, 5, '1'}, "VRS", 8, {'2', 0, 0, 0, 0, 0, 0, 0}},
      {"not connected", {false, 5, '1'}, "VRS", 8, {'0', 0, 0, 0, 0, 0, 0, 0}},
      {"no wheel, no slot", {false, 5, '1'}, "NOW", 1, {0}},
  };
  attach();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->wheel().set_setup(c.setup);
    ASSERT_EQ(out(0xC1, 0, 0, std::vector<uint8_t>(c.order.begin(), c.order.end())), Status::Ok);
    EXPECT_EQ(in(0xC3, 0, 0, c.length), c.answer);
  }
  model_->wheel().set_setup({true, 7, '1'});
  // A lone digit is a move order, not a question, so NOW must be sent again before the slot is
  // read.
  out(0xC1, 0, 0, {'5'});
  EXPECT_EQ(model_->wheel().position(), '5');
  out(0xC1, 0, 0, {'N', 'O', 'W'});
  EXPECT_EQ(in(0xC3, 0, 0, 1), std::vector<uint8_t>{'5'});
  EXPECT_EQ(model_->wheel().orders().back(), "NOW");

  device_->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Fail, 0xC3});
  in(0xC3, 0, 0, 1, Status::Failed);
}

TEST_F(SimUsb3, ATravellingFilterWheelAnswersEachSlotItPassesOrNeverArrives) {
  using zv::sim::WheelTravel;
  struct Case {
    const char* name;
    char from;
    WheelTravel travel;
    char order;
    std::string answers;  // of successive "NOW" polls
  };
  // With SlotPerPoll the first poll still answers the starting slot, and each later one is a slot
  // nearer until the target repeats: 1 to 3 gives 1, 2, 3, 3.
  const Case cases[] = {
      {"up", '1', WheelTravel::SlotPerPoll, '3', "1233"},
      {"down", '5', WheelTravel::SlotPerPoll, '3', "5433"},
      {"there already", '3', WheelTravel::SlotPerPoll, '3', "33"},
      {"never arrives", '1', WheelTravel::Never, '3', "1111"},
      {"at once", '1', WheelTravel::Instant, '3', "33"},
  };
  attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the wheel back at the case's starting slot, so no case depends on where the last one
    // ended.
    model_->wheel().set_setup({.present = true, .slots = 7, .position = c.from, .travel = c.travel});
    ASSERT_EQ(out(0xC1, 0, 0, {static_cast<uint8_t>(c.order)}), Status::Ok);
    std::string answers;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      out(0xC1, 0, 0, {'N', 'O', 'W'});
      answers += static_cast<char>(in(0xC3, 0, 0, 1).at(0));
    }
    EXPECT_EQ(answers, c.answers);
  }
}

TEST_F(SimUsb3, GuideRelaysRecordEachPulseAndWhiteBalanceBytesAreKept) {
  attach();
  ASSERT_EQ(out(0xC0, 0, 0x10, {0x20}), Status::Ok);
  ASSERT_EQ(out(0xC0, 0, 0x80, {0x40}), Status::Ok);
  // Code 0x21 on mask 0x10 ends the pulse that 0x20 began there, so three requests make two
  // pulses, and the one on 0x80 stays without an end time.
  ASSERT_EQ(out(0xC0, 0, 0x10, {0x21}), Status::Ok);
  const auto pulses = model_->guide().pulses();
  ASSERT_EQ(pulses.size(), 2u);
  EXPECT_EQ(pulses[0].mask, 0x10);
  EXPECT_EQ(pulses[0].code, 0x20);
  ASSERT_TRUE(pulses[0].opened_us);
  EXPECT_GE(*pulses[0].opened_us, pulses[0].closed_us);
  EXPECT_EQ(pulses[1].mask, 0x80);
  EXPECT_FALSE(pulses[1].opened_us) << "still driving";

  // Each request gets its own value, 0xF7 getting 7, so bytes stored under the wrong request would
  // show.
  for (uint8_t r : {0xF5, 0xF6, 0xF7, 0xF8}) out(r, 0, 0, {static_cast<uint8_t>(r - 0xF0)});
  EXPECT_EQ(model_->white_balance(0xF7), 7) << "red";
  EXPECT_EQ(model_->white_balance(0xF6), 6) << "blue";
  EXPECT_EQ(model_->white_balance(0xF5), 5);
  EXPECT_EQ(model_->white_balance(0xF8), 8);
}

}  // namespace
