// What the low-level models send for each setting, read back from the device as the camera
// decodes it: gain at each model's knee, offset word layouts, exposure, bits and speed policies,
// the DDR switch; InitChipRegs by model and mode; the burst bank; and EPIDOTE's whole-output
// geometry (refusal, the unchanged-request shortcut, the reset after binning and the request
// forgotten by a stop or a read-mode change).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "cameras/lowlevel/lowlevel_base.h"
#include "lowlevel_rig.h"
#include "support/log_capture.h"

namespace {

using zv::test::LowLevelRig;
using zv::test::Packet;
using zv::test::RegisterWrite;

// The camera calls return int32_t, so the error code is cast once here to compare with them
// without a signedness mismatch.
constexpr int32_t kError = static_cast<int32_t>(ZORVEX_ERROR);
// First member of each expected Packet. In the tables below A0 carries the mode, A1 speed, A3
// exposure, A4 gain, A6 the single-frame start, A7 bits, A8 offset and A9 the DDR switch.
constexpr uint8_t kA0 = 0xA0, kA1 = 0xA1, kA3 = 0xA3, kA6 = 0xA6, kA4 = 0xA4, kA7 = 0xA7, kA8 = 0xA8, kA9 = 0xA9;

// One row: a rig is built for the model and stream mode, apply is called once, and its result and
// packets are compared. An empty sent list is a check too: the call must send no packet.
struct Setting {
  const char* what;
  const char* model;
  uint8_t stream_mode;
  std::function<int32_t(ZORBASE&, uint64_t)> apply;
  int32_t result;
  std::vector<Packet> sent;
  // Left empty, it is skipped; calling an empty std::function would throw.
  std::function<void(const ZORBASE&)> after;  // the state the setting leaves, where it matters
};

class LowLevelSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(LowLevelSetting, SendsItsPacketsAndLeavesItsState) {
  const Setting& s = GetParam();
  LowLevelRig rig(s.model, s.stream_mode);
  EXPECT_EQ(s.apply(rig.cam(), rig.handle()), s.result) << s.what;
  // The whole list is compared, so an extra, missing or reordered packet fails the row.
  EXPECT_EQ(rig.packets(), s.sent) << s.what;
  if (s.after) s.after(rig.cam());
}

// Up to a model's knee the first number is the gain and the second stays 8; past it the first
// holds and the excess is added to 8. EPIDOTE's knee is 63, so 263 gives 63 and 8 + 200 = 208;
// FLUORITE's is 32, so 279 gives 32 and 8 + 247 = 255. SALLOWPRO's HDR rows follow a different
// layout. The value is captured by copy because the lambda runs long after this helper has
// returned.
auto gain(double g) {
  return [g](ZORBASE& c, uint64_t h) { return c.SetChipGain(h, g); };
}
// The fraction is dropped: FLUORITE's 20.7 goes out as 20. EPIDOTE and GARNET send the number
// twice, FLUORITE and SALLOWPRO once.
auto offset(double o) {
  return [o](ZORBASE& c, uint64_t h) { return c.SetChipOffset(h, o); };
}
// For single frames a request of 3 is not taken as it stands: EPIDOTE, GARNET and CALCITE send
// nothing and hold 1, while FLUORITE and SALLOWPRO send 0 and hold 0.
auto speed(uint32_t s) {
  return [s](ZORBASE& c, uint64_t h) { return c.SetChipSpeed(h, s); };
}
// The packet carries 1 for 16 bits and 0 for the rest. EPIDOTE turns 12 into 8, while FLUORITE
// sends the same 0 but remembers 12, so the packet alone does not tell the two apart.
auto bits(uint32_t b) {
  return [b](ZORBASE& c, uint64_t h) { return c.SetChipBitsMode(h, b); };
}
// On the packet models 0.5 sends 0 and 1.0 sends 1; the register model tested below writes 1 for
// 0.5.
auto ddr(double v) {
  return [v](ZORBASE& c, uint64_t h) { return c.SetDDR(h, v); };
}
auto usbspeed_is(uint32_t v) {
  return [v](const ZORBASE& c) { EXPECT_EQ(c.usbspeed, v); };
}
// Both depths are checked, since they must move together; after a refused request both still read
// 8.
auto bits_are(uint32_t cambits, uint32_t chipoutputbits) {
  return [=](const ZORBASE& c) {
    EXPECT_EQ(c.cambits, cambits);
    EXPECT_EQ(c.chipoutputbits, chipoutputbits);
  };
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, LowLevelSetting, ::testing::Values(
    Setting{"EPIDOTE gain 63", "EPIDOTE", 1, gain(63), 0, {{kA4, {63, 8, 63, 8, 63, 8}}}, {}},
    Setting{"EPIDOTE gain 64", "EPIDOTE", 1, gain(64), 0, {{kA4, {63, 9, 63, 9, 63, 9}}}, {}},
    Setting{"EPIDOTE gain 263", "EPIDOTE", 1, gain(263), 0, {{kA4, {63, 208, 63, 208, 63, 208}}}, {}},
    Setting{"FLUORITE gain 32", "FLUORITE", 0, gain(32), 0, {{kA4, {32, 8, 0, 0, 0, 0}}}, {}},
    Setting{"FLUORITE gain 33", "FLUORITE", 0, gain(33), 0, {{kA4, {32, 9, 0, 0, 0, 0}}}, {}},
    Setting{"FLUORITE gain 279", "FLUORITE", 0, gain(279), 0, {{kA4, {32, 255, 0, 0, 0, 0}}}, {}},
    Setting{"GARNET gain 31", "GARNET", 1, gain(31), 0, {{kA4, {31, 8, 31, 8, 31, 8}}}, {}},
    Setting{"GARNET gain 32", "GARNET", 1, gain(32), 0, {{kA4, {31, 9, 31, 9, 31, 9}}}, {}},
    Setting{"GARNET gain 278", "GARNET", 1, gain(278), 0, {{kA4, {31, 255, 31, 255, 31, 255}}}, {}},
    Setting{"CALCITE gain 32", "CALCITE", 1, gain(32), 0, {{kA4, {31, 9, 31, 9, 31, 9}}}, {}},
    Setting{"SALLOWPRO HDR gain 0", "SALLOWPRO", 0, gain(0), 0, {{kA4, {1, 16, 2, 0, 0, 0}}}, {}},
    Setting{"SALLOWPRO HDR gain 3", "SALLOWPRO", 0, gain(3), 0, {{kA4, {2, 16, 4, 0, 0, 0}}}, {}},
    Setting{"SALLOWPRO HDR gain 250", "SALLOWPRO", 0, gain(250), 0, {{kA4, {2, 255, 7, 0, 0, 0}}}, {}},
    Setting{"EPIDOTE offset 20", "EPIDOTE", 1, offset(20), 0, {{kA8, {20, 20, 0, 0, 0, 0}}},
            [](const ZORBASE& c) { EXPECT_EQ(c.camoffset.load(), 20.0); EXPECT_EQ(c.isoffsetupdate.load(), 0); }},
    Setting{"FLUORITE offset 20", "FLUORITE", 0, offset(20.7), 0, {{kA8, {20, 0, 0, 0, 0, 0}}},
            [](const ZORBASE& c) { EXPECT_EQ(c.isoffsetupdate.load(), 1); }},
    Setting{"GARNET offset 20", "GARNET", 1, offset(20), 0, {{kA8, {20, 20, 0, 0, 0, 0}}}, {}},
    Setting{"SALLOWPRO offset 870", "SALLOWPRO", 0, offset(870), 0, {{kA8, {870, 0, 0, 0, 0, 0}}}, {}},
    Setting{"EPIDOTE exposure", "EPIDOTE", 1, [](ZORBASE& c, uint64_t h) { return c.SetChipExposeTime(h, 123456.9); },
            0, {{kA3, {123456}}}, [](const ZORBASE& c) { EXPECT_EQ(c.isexposureupdate.load(), 1); }},
    Setting{"SALLOWPRO exposure, no change flag", "SALLOWPRO", 0,
            [](ZORBASE& c, uint64_t h) { return c.SetChipExposeTime(h, 5e9); }, 0, {{kA3, {0xFFFFFFFF}}},
            [](const ZORBASE& c) { EXPECT_EQ(c.isexposureupdate.load(), 0); }},
    Setting{"EPIDOTE speed 3 single", "EPIDOTE", 0, speed(3), 0, {}, usbspeed_is(1)},
    Setting{"EPIDOTE speed 3 stream", "EPIDOTE", 1, speed(3), 0, {{kA1, {3}}}, usbspeed_is(3)},
    Setting{"FLUORITE speed 3 single", "FLUORITE", 0, speed(3), 0, {{kA1, {0}}}, usbspeed_is(0)},
    Setting{"GARNET speed 3 single", "GARNET", 0, speed(3), 0, {}, usbspeed_is(1)},
    Setting{"CALCITE speed 3 single", "CALCITE", 0, speed(3), 0, {}, usbspeed_is(1)},
    Setting{"SALLOWPRO speed 3 single", "SALLOWPRO", 0, speed(3), 0, {{kA1, {0}}}, usbspeed_is(0)},
    Setting{"EPIDOTE bits 12 is 8", "EPIDOTE", 0, bits(12), 0, {{kA7, {0}}}, bits_are(8, 8)},
    Setting{"EPIDOTE bits 16", "EPIDOTE", 0, bits(16), 0, {{kA7, {1}}}, bits_are(16, 16)},
    Setting{"FLUORITE bits 12 kept", "FLUORITE", 0, bits(12), 0, {{kA7, {0}}}, bits_are(12, 12)},
    Setting{"FLUORITE bits 32 refused", "FLUORITE", 0, bits(32), kError, {}, bits_are(8, 8)},
    Setting{"FLUORITE bits 0 refused", "FLUORITE", 0, bits(0), kError, {}, bits_are(8, 8)},
    Setting{"FLUORITE DDR 0.5", "FLUORITE", 0, ddr(0.5), 0, {{kA9, {0, 0}}}, {}},
    Setting{"FLUORITE DDR 1", "FLUORITE", 0, ddr(1.0), 0, {{kA9, {1, 0}}}, {}},
    Setting{"SALLOWPRO DDR 1", "SALLOWPRO", 0, ddr(1.0), 0, {{kA9, {1, 0}}}, {}},
    Setting{"SALLOWPRO traffic refused", "SALLOWPRO", 0,
            [](ZORBASE& c, uint64_t h) { return c.SetChipUSBTraffic(h, 30); }, kError, {}, {}},
    Setting{"FLUORITE traffic refused", "FLUORITE", 0,
            [](ZORBASE& c, uint64_t h) { return c.SetChipUSBTraffic(h, 30); }, kError, {}, {}},
    Setting{"EPIDOTE traffic only logged", "EPIDOTE", 0,
            [](ZORBASE& c, uint64_t h) { return c.SetChipUSBTraffic(h, 30); }, 0, {},
            [](const ZORBASE& c) { EXPECT_EQ(c.usbtraffic, 0u); }}));
// clang-format on

// EPIDOTE's and GARNET's DDR switch is ZORBASE's FPGA register 30, not a low-level packet.
TEST(LowLevelDdrSwitch, TheRegisterModelsWriteRegister30) {
  LowLevelRig rig("GARNET");
  EXPECT_EQ(rig.cam().SetDDR(rig.handle(), 0.5), 0);
  // The packet list and the FPGA register writes are recorded apart, so both have to be checked to
  // show which way the switch went.
  EXPECT_TRUE(rig.packets().empty());
  EXPECT_EQ(rig.writes(0xB9), (std::vector<RegisterWrite>{{30, 1}}));
}

// The level GetDDR reads while live is kept whole and apart from the DDR switch.
TEST(LowLevelDdrSwitch, AFillLevelReadLeavesTheSwitchAlone) {
  LowLevelRig rig("EPIDOTE", 1);
  // Most significant byte first: 1 x 65536 + 0x86 x 256 + 0xA0 = 100000. Cut to 16 bits it would
  // read 34464.
  const uint8_t level[3] = {0x01, 0x86, 0xA0};  // 100000 units: more than 16 bits
  rig.device().on_request(0xBC, [&](const zv::usb::ControlSetup&, std::span<uint8_t> data) {
    // Copies no more than the request asked for, so a shorter read is not overrun.
    std::copy(level, level + std::min<size_t>(3, data.size()), data.begin());
    return zv::sim::ControlAnswer::ok(std::min<size_t>(3, data.size()));
  });
  // A known value, so that a level stored in the switch's field would show.
  rig.cam().ddrvalue = 0;
  EXPECT_EQ(rig.cam().GetDDR(rig.handle()), 100000.0);
  EXPECT_EQ(rig.cam().ddrvalue, 0);
}

// The log lines callers grep for, as the models write them.
TEST(LowLevelLogLines, FluoritesGainLineCarriesItsOwnSpacingAndPrefix) {
  LowLevelRig rig("FLUORITE");
  zv::test::LogCapture log;
  ASSERT_EQ(rig.cam().SetChipGain(rig.handle(), 33), 0);
  // Gain 33 is one past the knee of 32, hence analog 32 and digital 8 + 1 = 9. The two spaces
  // before "Digital" are part of the expected text.
  EXPECT_TRUE(log.contains("ZORVEX| FLUORITE |SetChipGain|SetChipGain SetGain=33.000000 Analog Gain=32  Digital Gain=9"));
}

// The count runs over the process, one per started exposure.
TEST(LowLevelLogLines, SallowProCountsItsSingleExposuresInTheStartLine) {
  // Ends in a space, so the number to parse starts right behind it.
  constexpr std::string_view kLine = "ZORVEX | SALLOWPRO | BeginSingleExposure | LOWLEVEL COMMAND A6 00 START SINGLE FRAME ";
  LowLevelRig rig("SALLOWPRO");
  zv::test::LogCapture log;
  ASSERT_EQ(rig.cam().BeginSingleExposure(rig.handle()), 0);
  ASSERT_EQ(rig.cam().BeginSingleExposure(rig.handle()), 0);
  std::vector<unsigned> counts;
  for (const std::string& line : log.lines())
    if (const size_t at = line.find(kLine); at != std::string::npos)
      counts.push_back(static_cast<unsigned>(std::stoul(line.substr(at + kLine.size()))));
  ASSERT_EQ(counts.size(), 2u);
  // The first count depends on what ran earlier in the process, so only the step is checked; the
  // modulo accepts 65535 followed by 0.
  EXPECT_EQ(counts[1], (counts[0] + 1) % 65536);
  EXPECT_EQ(rig.packets(), (std::vector<Packet>{{kA6, {0}}, {kA6, {0}}}));
}

// Packets and register writes are kept in two lists, so their order relative to each other is not
// checked.
struct InitCase {
  const char* model;
  uint8_t stream_mode;
  std::vector<Packet> sent;
  std::vector<RegisterWrite> fpga;
  // One expected depth for both cambits and chipoutputbits: 16 for single frames, 8 for stream.
  uint32_t usbspeed, bits;
};

// WithParamInterface adds the parameter alone. ClockTest already brings the gtest Test base, and
// TestWithParam would bring a second one.
class LowLevelInit : public zv::test::ClockTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(LowLevelInit, SendsTheModeAndTheModelsExtras) {
  // Must come before InitChipRegs, which is where the pauses are spent.
  set_scale(50);  // the 200 ms pauses after each mode packet
  const InitCase& c = GetParam();
  LowLevelRig rig(c.model, c.stream_mode);
  EXPECT_EQ(rig.cam().InitChipRegs(rig.handle()), 0);
  EXPECT_EQ(rig.packets(), c.sent);
  EXPECT_EQ(rig.writes(0xB9), c.fpga);
  EXPECT_EQ(rig.cam().usbspeed, c.usbspeed);
  EXPECT_EQ(rig.cam().cambits, c.bits);
  EXPECT_EQ(rig.cam().chipoutputbits, c.bits);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, LowLevelInit, ::testing::Values(
    InitCase{"EPIDOTE", 0, {{kA0, {1, 0, 0}}, {kA0, {1, 0, 0}}}, {{96, 0}}, 1, 16},
    InitCase{"EPIDOTE", 1, {{kA0, {0, 0, 0}}}, {{96, 0}}, 2, 8},
    InitCase{"FLUORITE", 0, {{kA0, {1, 0, 0}}, {kA0, {1, 0, 0}}}, {}, 1, 16},
    InitCase{"GARNET", 0, {{kA0, {1, 0, 0}}, {kA0, {1, 0, 0}}, {kA1, {0}}}, {{1, 1}, {1, 0}}, 0, 16},
    InitCase{"GARNET", 1, {{kA0, {0, 0, 0}}}, {}, 1, 8},
    InitCase{"CALCITE", 0, {{kA0, {1, 0, 0}}, {kA0, {1, 0, 0}}}, {}, 1, 16},
    // SALLOWPRO: the mode byte of the HDR read mode, then speed (single frames: 0), bits, gain,
    // offset, the refused traffic and the DDR switch.
    InitCase{"SALLOWPRO", 0,
             {{kA0, {3, 0, 0}}, {kA1, {0}}, {kA7, {1}}, {kA4, {2, 16, 2, 0, 0, 0}}, {kA8, {22, 0, 0, 0, 0, 0}},
              {kA9, {1, 0}}},
             {{39, 2}}, 0, 16},
    InitCase{"SALLOWPRO", 1,
             {{kA0, {2, 0, 0}}, {kA1, {0}}, {kA7, {0}}, {kA4, {2, 16, 2, 0, 0, 0}}, {kA8, {22, 0, 0, 0, 0, 0}},
              {kA9, {0, 0}}},
             {{39, 2}}, 0, 8}));
// clang-format on

TEST(LowLevelInitModes, SallowProStdModeSendsItsModeByteAndMapsGainByTheNarrowSensor) {
  // Holds for the whole test, as this one has no clock fixture to set the scale.
  zv::test::ScopedTimeScale fast(50);
  for (uint8_t stream : {0, 1}) {
    LowLevelRig rig("SALLOWPRO", stream);
    // The read mode is chosen before InitChipRegs because the mode packet depends on it: in mode 1
    // the byte is 1 for single frames and 0 for stream, against 3 and 2 in the default HDR mode.
    ASSERT_EQ(rig.cam().SetZORVEXReadMode(rig.handle(), 1), 0);
    ASSERT_EQ(rig.cam().InitChipRegs(rig.handle()), 0);
    EXPECT_EQ(rig.packets().front(), (Packet{kA0, {stream == 0 ? 1u : 0u, 0, 0}}));
    EXPECT_EQ(rig.cam().ccdimagew, 2048u);
    // Drops the packets of the initialisation, so the next comparison sees the gain packet alone.
    rig.clear();
    rig.cam().SetChipGain(rig.handle(), 20);
    EXPECT_EQ(rig.packets(), (std::vector<Packet>{{kA4, {8, 20, 0, 20, 0, 20}}}));
  }
}

TEST(LowLevelInitModes, EpidoteReadModesSetTheSensorAndRegister96) {
  zv::test::ScopedTimeScale fast(50);
  LowLevelRig rig("EPIDOTE");
  EXPECT_EQ(rig.cam().SetZORVEXReadMode(rig.handle(), 3), kError);
  ASSERT_EQ(rig.cam().SetZORVEXReadMode(rig.handle(), 2), 0);
  ASSERT_EQ(rig.cam().InitChipRegs(rig.handle()), 0);
  // Register 96 takes the read-mode number. The single entry also shows that the refused mode 3
  // wrote nothing there.
  EXPECT_EQ(rig.writes(0xB9), (std::vector<RegisterWrite>{{96, 2}}));
  EXPECT_EQ(rig.cam().ccdimagew, 2048u);
  EXPECT_EQ(rig.cam().ccdimageh, 2048u);
}

// Every burst call of a model with the bank writes it and answers ZORVEX_ERROR all the same.
class LowLevelBurst : public ::testing::TestWithParam<const char*> {};

// The error result says nothing about whether the writes happened, so each group of calls is
// checked by its register writes, with the list cleared between the first two groups.
TEST_P(LowLevelBurst, WritesTheBankAndAnswersError) {
  LowLevelRig rig(GetParam());
  ZORBASE& c = rig.cam();
  const uint64_t h = rig.handle();
  // What SetZORVEXBurstModeStartEnd does.
  EXPECT_EQ(c.BurstModeStart(h, 0x0102), kError);
  EXPECT_EQ(c.BurstModeEnd(h, 0x0304), kError);
  // The start frame goes whole into register 131, the end frame as high byte 0x03 into 132 and low
  // byte 0x04 into 133. All four bytes differ, so a swap would show.
  EXPECT_EQ(rig.writes(0xBD), (std::vector<RegisterWrite>{{131, 0x0102}, {132, 0x03}, {133, 0x04}}));
  rig.clear();
  EXPECT_EQ(c.EnableBurstMode(h, 2), kError);
  EXPECT_EQ(c.EnableBurstMode(h, 1), kError);
  EXPECT_EQ(c.SetBurstIDLE(h), kError);
  EXPECT_EQ(c.ReleaseBurstIDLE(h), kError);
  // EnableBurstMode writes 1 for 1 but 0 for 2, so not every nonzero value turns it on. Going idle
  // writes 0 to register 8 and leaving it writes 1.
  EXPECT_EQ(rig.writes(0xBD), (std::vector<RegisterWrite>{{130, 0}, {130, 1}, {8, 0}, {8, 1}}));
  EXPECT_EQ(c.EnableBurstCountFun(h, 1), kError);
  EXPECT_EQ(c.ResetFrameCounter(h), kError);
  EXPECT_EQ(rig.writes(0xB9), (std::vector<RegisterWrite>{{141, 1}, {35, 0}, {35, 1}}));
  const auto resets = rig.device().trace().controls(0xB9);
  ASSERT_EQ(resets.size(), 3u);
  // Entry 0 is the count switch, so 1 and 2 are the two halves of the reset: register 35 must stay
  // at 0 for at least 2000 microseconds before it goes back to 1.
  EXPECT_GE(resets[2].time_us - resets[1].time_us, 2000);
}

// CALCITE is left out because it writes no bank; the next test covers it.
INSTANTIATE_TEST_SUITE_P(Models, LowLevelBurst, ::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "SALLOWPRO"));

TEST(LowLevelBurstStubs, CalciteAnswersErrorAndSendsNothing) {
  LowLevelRig rig("CALCITE");
  ZORBASE& c = rig.cam();
  EXPECT_EQ(c.BurstModeStart(rig.handle(), 1), kError);
  EXPECT_EQ(c.BurstModeEnd(rig.handle(), 2), kError);
  EXPECT_EQ(c.EnableBurstMode(rig.handle(), 1), kError);
  EXPECT_EQ(c.ResetFrameCounter(rig.handle()), kError);
  // Counts everything in the trace, not just register writes, so building the rig must leave no
  // traffic behind either.
  EXPECT_EQ(rig.device().trace().size(), 0u);
}

// ---- EPIDOTE's geometry: the whole output, the region cut on the host ----

class EpidoteGeometry : public ::testing::Test {
 protected:
  // Declared before c_, which is bound to this rig's camera; members are initialised in the order
  // of declaration.
  LowLevelRig rig_{"EPIDOTE", 0};
  ZORBASE& c_ = rig_.cam();
  int32_t region(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return c_.SetChipResolution(rig_.handle(), x, y, w, h); }
};

TEST_F(EpidoteGeometry, ARegionPastTheSensorIsRefusedAndChangesNothing) {
  ASSERT_EQ(region(10, 20, 100, 200), 0);
  // 100 + 4000 = 4100 columns, 4 past the 4096 of the sensor.
  EXPECT_EQ(region(100, 0, 4000, 100), kError);
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a region inside the sensor.
  EXPECT_EQ(region(0, 0xFFFFFFF0u, 10, 0x20), kError);  // no wrap past 32 bits
  EXPECT_EQ(c_.roixstart, 10u);
  EXPECT_EQ(c_.roixsize, 100u);
  // The refused request is not remembered as the last one either, so the shortcut for repeated
  // requests still compares with the accepted region.
  EXPECT_EQ(c_.lastxsize, 100u);
}

TEST_F(EpidoteGeometry, TheWholeOutputIsReadAndTheRegionCutFromIt) {
  ASSERT_EQ(region(10, 20, 100, 200), 0);
  EXPECT_EQ(c_.chipoutputsizex, 4096u);
  EXPECT_EQ(c_.chipoutputsizey, 2048u);
  EXPECT_EQ(c_.roixstart, 10u);
  EXPECT_EQ(c_.roiystart, 20u);
  // Raised when a new region is applied; the next test clears it by hand to see whether a repeat
  // raises it again.
  EXPECT_EQ(c_.isresolutionupdate.load(), 1);
  EXPECT_TRUE(rig_.packets().empty());  // nothing goes to the camera
}

TEST_F(EpidoteGeometry, TheSameRequestTwiceIsAppliedOnceUntilTheLiveStop) {
  ASSERT_EQ(region(10, 20, 100, 200), 0);
  c_.isresolutionupdate = 0;
  // Neither value could survive a full application, so finding both unchanged proves the repeat
  // was skipped.
  c_.roixstart = 999;  // a change the shortcut would keep
  EXPECT_EQ(region(10, 20, 100, 200), 0);
  EXPECT_EQ(c_.roixstart, 999u);
  EXPECT_EQ(c_.isresolutionupdate.load(), 0);
  c_.StopLiveExposure(rig_.handle());
  EXPECT_EQ(region(10, 20, 100, 200), 0);
  EXPECT_EQ(c_.roixstart, 10u);
  EXPECT_EQ(c_.isresolutionupdate.load(), 1);
}

TEST_F(EpidoteGeometry, ARegionOutsideTheOutputAfterBinningBecomesTheWholeOutput) {
  ASSERT_EQ(c_.SetChipBinMode(rig_.handle(), 2, 2), 0);
  // Rows 1000 to 2000 would fit the unbinned 4096 x 2048 output, and the call still answers 0.
  // After 2x2 binning the region is replaced by start 0, 0 and size 4096 x 2048 rather than
  // refused.
  ASSERT_EQ(region(0, 1000, 4096, 1000), 0);
  EXPECT_EQ(c_.roixstart, 0u);
  EXPECT_EQ(c_.roixsize, 4096u);
  EXPECT_EQ(c_.roiystart, 0u);
  EXPECT_EQ(c_.roiysize, 2048u);
  EXPECT_EQ(c_.camx, 4096u);
}

// After a read-mode change the same region is applied in full, at the new mode's output width.
TEST_F(EpidoteGeometry, AReadModeChangeForgetsTheLastRequest) {
  // 2048 x 2048 is valid in both modes, so the second request is identical and the output width,
  // 4096 before and 2048 after, is what tells whether it was applied.
  ASSERT_EQ(region(0, 0, 2048, 2048), 0);
  ASSERT_EQ(c_.SetZORVEXReadMode(rig_.handle(), 1), 0);
  ASSERT_EQ(region(0, 0, 2048, 2048), 0);
  EXPECT_EQ(c_.chipoutputsizex, 2048u);
}

// Unlike EPIDOTE's 2048 rows, the output here is 4118 rows high, and the region is again kept
// apart from it.
TEST(FluoriteGeometry, TheOutputStaysTheWholeSensor) {
  LowLevelRig rig("FLUORITE");
  ASSERT_EQ(rig.cam().SetChipResolution(rig.handle(), 10, 10, 100, 100), 0);
  EXPECT_EQ(rig.cam().chipoutputsizex, 4096u);
  EXPECT_EQ(rig.cam().chipoutputsizey, 4118u);
  EXPECT_EQ(rig.cam().roixstart, 10u);
  EXPECT_EQ(rig.cam().roiystart, 10u);
}

TEST(SallowProGeometry, AnyBinKeyButTheTwoListedGivesOneByOne) {
  LowLevelRig rig("SALLOWPRO");
  // Starts from 2x2, so a 3x3 request that merely left the old bin in place would fail.
  ASSERT_EQ(rig.cam().SetChipBinMode(rig.handle(), 2, 2), 0);
  EXPECT_EQ(rig.cam().SetChipBinMode(rig.handle(), 3, 3), 0);
  EXPECT_EQ(rig.cam().camxbin, 1u);
  EXPECT_EQ(rig.cam().camybin, 1u);
}

// 2x2 halves the effective area, 1x1 gives it back, each at the width of the current read mode.
TEST(SallowProGeometry, TheListedBinsSetTheEffectiveAreaInBinnedPixels) {
  // Mode 0 is 4096 wide and mode 1 is 2048, both 2048 high; bin 2 halves each side, so mode 1
  // gives 1024 x 1024.
  struct Case {
    uint32_t mode, bin, width, height;
  };
  for (const Case k : {Case{0, 2, 2048, 1024}, Case{0, 1, 4096, 2048}, Case{1, 2, 1024, 1024}, Case{1, 1, 2048, 2048}}) {
    LowLevelRig rig("SALLOWPRO");
    ZORBASE& c = rig.cam();
    ASSERT_EQ(c.SetZORVEXReadMode(rig.handle(), k.mode), 0);
    // Stale values on purpose: the bin call has to overwrite them for the start to come out as 0,
    // 0 and the overscan width as 0.
    c.onlyStartX = c.onlyStartY = c.overScanSizeX = 7;
    ASSERT_EQ(c.SetChipBinMode(rig.handle(), k.bin, k.bin), 0);
    // Each output starts at a value other than the expected one, so one left unwritten fails.
    uint32_t x = 1, y = 1, w = 0, h = 0;
    c.GetEffectiveArea(&x, &y, &w, &h);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<uint32_t, 4>{x, y, w, h}), (std::array<uint32_t, 4>{0, 0, k.width, k.height}))
        << "mode " << k.mode << " bin " << k.bin;
    EXPECT_EQ(c.overScanSizeX, 0u);
  }
}

// The region and output are set again by an unchanged request; the rest is skipped.
TEST(SallowProGeometry, TheSameRequestTwiceSetsTheRegionAgain) {
  LowLevelRig rig("SALLOWPRO");
  ZORBASE& c = rig.cam();
  ASSERT_EQ(c.SetChipResolution(rig.handle(), 10, 20, 100, 200), 0);
  // EPIDOTE would keep this 999 on a repeated request; here the region is written again, while the
  // update flag stays 0 because that step is among the skipped ones.
  c.roixstart = 999;
  c.isresolutionupdate = 0;
  EXPECT_EQ(c.SetChipResolution(rig.handle(), 10, 20, 100, 200), 0);
  EXPECT_EQ(c.roixstart, 10u);
  EXPECT_EQ(c.isresolutionupdate.load(), 0);
}

}  // namespace
