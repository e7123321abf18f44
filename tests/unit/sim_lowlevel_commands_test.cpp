// The simulated low-level cameras: what they take from each command and register write, what
// they record, and who they are on the bus.
#include <gtest/gtest.h>

#include "sim_lowlevel_rig.h"

namespace {

using zv::sim::LowLevelCamera;
using zv::test::SimLowLevel;

// Two-byte fields come most significant byte first: 0x01 0x2C in the A2 packet is 300 rows, 0x0A
// 0x28 in the second A4 packet is 2600. An accepted packet is both recorded, in the order sent,
// and applied to the state, so both are checked.
TEST_F(SimLowLevel, CommandsAreDecodedRecordedAndApplied) {
  auto& camera = attach_model("SALLOWPRO");
  const int64_t before = zv::platform::now_us();
  mode(3);
  command({0xA2, 0, 0, 0, 0, 0, 0x01, 0x2C, 0x00, 0x7D});  // 300 rows from row 125
  exposure(0x01020304);
  command({0xA4, 0, 2, 0, 16, 0, 7, 0, 0, 0, 0, 0, 0});
  command({0xA4, 0x0A, 0x28, 0, 12, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1});  // eight words
  command({0xA9, 0xFF, 0, 0, 0, 0});
  command({0xA7, 0});
  std::vector<uint8_t> unknown(16, 0);
  unknown[0] = 0xEE;
  EXPECT_EQ(out(0xD1, 0, 0, unknown), zv::usb::Status::Stalled) << "no such command: refused, not recorded";
  // A known opcode with too few bytes is refused as well. The seven records below are A0, A2, A3,
  // two of A4, A9 and A7, so the count also proves that neither refusal left a record.
  ASSERT_EQ(out(0xD1, 0, 0, std::vector<uint8_t>(8, 0xA3)), zv::usb::Status::Stalled) << "too short for A3";

  const auto commands = camera.commands();
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_GE(commands.front().time_us, before);
  EXPECT_EQ(commands[0].command.args, (std::vector<uint32_t>{3, 0, 0}));
  EXPECT_EQ(commands[1].command.args, (std::vector<uint32_t>{0, 0, 0, 300, 125}));
  EXPECT_EQ(commands[2].command.args, (std::vector<uint32_t>{0x01020304}));
  EXPECT_EQ(camera.commands_of(0xA4).at(1).args, (std::vector<uint32_t>{2600, 12, 0, 8, 0, 16, 0, 1}));
  const auto s = camera.state();
  EXPECT_TRUE(s.single_frame);
  EXPECT_TRUE(s.wide) << "A0 bit 1: HDR";
  EXPECT_EQ(s.exposure_us, 0x01020304u);
  EXPECT_TRUE(s.ddr_switch);
  EXPECT_EQ(s.bits, 8u) << "A7 after A0";
  // A0 sets its bits afresh: mode 3 had turned on both single frame and HDR, and mode 0 clears
  // them, so the width falls to 2048.
  mode(0);
  EXPECT_EQ(camera.live_shape().width, 2048u) << "STD";
}

TEST_F(SimLowLevel, RegisterBurstAndSensorWritesAreRecordedWithTheirTimes) {
  auto& camera = attach_model("EPIDOTE");
  fpga(141, 1);
  // The two requests carry their value in different places. A burst write has it in the request's
  // value field, and its data byte does not affect the record; a sensor write has it in the data
  // byte, so register 414 gets 4 and not 0x81.
  ASSERT_EQ(out(0xBD, 0x0102, 131, {0}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xBD, 0x03, 132, {0}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xB8, 0x81, 414, {4}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xB8, 0x81, 494, {0}), zv::usb::Status::Ok);
  const auto burst = camera.burst_writes();
  ASSERT_EQ(burst.size(), 2u);
  EXPECT_EQ(burst[0].reg, 131);
  EXPECT_EQ(burst[0].value, 0x0102) << "all 16 bits";
  EXPECT_LE(burst[0].time_us, burst[1].time_us);
  const auto sensor = camera.sensor_writes();
  ASSERT_EQ(sensor.size(), 2u);
  EXPECT_EQ(sensor[0].reg, 414);
  EXPECT_EQ(sensor[0].value, 4);
  EXPECT_EQ(sensor[1].reg, 494);
  EXPECT_EQ(camera.fpga_writes().back().reg, 141);
}

TEST_F(SimLowLevel, EpidotesOutputWidthFollowsRegister96) {
  auto& camera = attach_model("EPIDOTE");
  mode(1);
  // Value 0 comes last so that the width has to grow from 2048 to 4096 by the register write
  // alone, with no new A0 in between.
  for (const auto& [value, width] : std::vector<std::pair<uint8_t, uint32_t>>{{1, 2048}, {2, 2048}, {0, 4096}}) {
    fpga(96, value);
    EXPECT_EQ(camera.single_shape().width, width) << int(value);
  }
}

// KITEMOORM's short packets by their byte layouts, and its depth: 8 bits at power-up, then whichever of A7 and FPGA
// register 2 came last; its start-up packet leaves the depth alone.
TEST_F(SimLowLevel, KiteMoorMsShortPacketsAndItsDepth) {
  auto& camera = attach_model("KITEMOORM");
  EXPECT_EQ(camera.live_shape().bits, 8u) << "power-up";
  ASSERT_EQ(out(0xD1, 0, 0, {0xA7, 1}), zv::usb::Status::Ok);
  EXPECT_EQ(camera.live_shape().bits, 14u) << "16-bit words of 14-bit samples";
  ASSERT_EQ(out(0xD1, 0, 0, {0xA0, 0}), zv::usb::Status::Ok);
  EXPECT_EQ(camera.live_shape().bits, 14u) << "the start-up packet keeps the depth";
  fpga(2, 0);
  EXPECT_EQ(camera.live_shape().bits, 8u) << "FPGA 2 after A7";
  // Register 2 goes back to 1 first; at 0 the depth would already be 8 and the A7 after it would
  // show nothing.
  fpga(2, 1);
  ASSERT_EQ(out(0xD1, 0, 0, {0xA7, 0}), zv::usb::Status::Ok);
  EXPECT_EQ(camera.live_shape().bits, 8u) << "A7 after FPGA 2";
  ASSERT_EQ(out(0xD1, 0, 0, {0xA3, 0x00, 0x0F, 0x42, 0x40, 0}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xD1, 0, 0, {0xA4, 0, 7, 0, 255, 0}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xD1, 0, 0, {0xA8, 0x01, 0x2C, 0, 0, 0}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xD1, 0, 0, {0xA8, 0x01, 0x2C, 0, 0}), zv::usb::Status::Stalled) << "5 bytes: no such packet";
  EXPECT_EQ(camera.state().exposure_us, 1000000u);
  EXPECT_EQ(camera.commands_of(0xA4).back().args, (std::vector<uint32_t>{0, 7, 0, 255}));
  // The refused five-byte packet held the same 300, so the length of 6 is what shows that the
  // accepted one is the last on record.
  const auto offset = camera.commands_of(0xA8).back();
  EXPECT_EQ(offset.args, std::vector<uint32_t>{300});
  EXPECT_EQ(offset.length, 6u);
  EXPECT_TRUE(offset.trailing_zero);
}

struct IdentityCase {
  const char* model;
  uint16_t product_id;
  uint8_t colour, bulk_in;
  std::vector<uint8_t> date;
};

TEST_F(SimLowLevel, EachModelIsFoundByItsIdentity) {
  // The two SASSAFRAS models share their product id, endpoint and date, so only the colour byte of
  // the CA reply tells them apart.
  const std::vector<IdentityCase> cases = {
      {"EPIDOTE", 0x2021, 0, 0x82, {}},    {"FLUORITE", 0x4041, 1, 0x81, {}},
      {"GARNET", 0x6061, 0, 0x82, {}},     {"CALCITE", 0x0205, 0, 0x81, {}},
      {"SALLOWPRO", 0x4203, 0, 0x81, {}},  {"SASSAFRASC", 0xC601, 1, 0x81, {19, 12, 3}},
      {"SASSAFRASM", 0xC601, 0, 0x81, {19, 12, 3}}, {"KITEMOORM", 0x4201, 0, 0x82, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    attach_model(c.model);
    EXPECT_EQ(device_->identity().product_id, c.product_id);
    EXPECT_TRUE(device_->has_endpoint(c.bulk_in));
    EXPECT_EQ(in(0xCA, 0, 8, 2), (std::vector<uint8_t>{0, c.colour}));
    if (!c.date.empty()) {
      EXPECT_EQ(in(0xC2, 0, 0, 3), c.date);
    }
    // The next model needs a fresh rig, so the fixture is torn down by hand. GoogleTest calls
    // TearDown again after the body, so it must bear two calls in a row.
    TearDown();
  }
  EXPECT_EQ(zv::sim::make_lowlevel_camera("DOGWOOD"), nullptr);
}

}  // namespace
