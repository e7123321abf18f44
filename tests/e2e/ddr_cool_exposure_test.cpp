// The cooled sensor bases' exposure, gain and window on the wire, against hand-computed numbers:
// CATALPA at 16 bits single-frame (clock 0.04 us, line 1008 + 50 x 80 = 5008 clocks, frame
// reference 2095 + 16 = 2111 lines), FICUS at 8 bits (line 1045 + 30 x 80 = 3445 clocks at
// 0.00625 us after InitZORVEX's 16 bits: 4820 + 30 x 80 = 7220 clocks, reference 992), KAURI's gain and width rules, and the bin-aware refusals.
#include <gtest/gtest.h>

#include "ddr_cool_rig.h"
#include "support/log_capture.h"

namespace {

using zv::test::DdrCoolRig;
using Write = std::pair<uint16_t, uint16_t>;

// The tests take a mark in the camera's trace, make a call, and look just at what was sent after
// the mark. A mark taken too early would let an older write satisfy a check.
class DdrCoolExposure : public DdrCoolRig {
 protected:
  // Tells whether a register was written at all, which a comparison of values cannot show for a
  // register that must stay untouched.
  bool Wrote(size_t mark, uint16_t reg) const {
    for (const Write& w : FpgaSince(mark))
      if (w.first == reg) return true;
    return false;
  }
};

TEST_F(DdrCoolExposure, CatalpaShortAndLongFramesAndTheAmpvWindow) {
  Open("CATALPAM");
  size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  // 20000 / 0.04 / 5008 = 99.8 lines: shs = 2111 - 99 = 2011 in a frame of vmax_ref.
  EXPECT_EQ(Fpga(mark, {11}), 2u) << "the 0.04 us clock at 16 bits";
  EXPECT_EQ(Sensor(mark, 0x3034, 3)->value, 2011u);
  // Register 8 is 0 while the exposure fits the reference frame and 1 once the amplifier window is
  // in use.
  EXPECT_EQ(Fpga(mark, {8}), 0u);
  EXPECT_FALSE(Wrote(mark, 16)) << "no AMPV window";
  EXPECT_FALSE(Wrote(mark, 35)) << "single-frame mode leaves the timing to the begin";

  mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e6), ZORVEX_SUCCESS);
  // 4992 lines: a frame of lines + 10 with shs 10, the amplifier off from 2111 to vmax - 10.
  EXPECT_EQ(Sensor(mark, 0x3034, 3)->value, 10u);
  // Registers are listed from the high byte to the low one, and their numbers do not run in order:
  // 16, 17, 14, 15 hold the window's start and 12, 13, 9, 10 its end.
  EXPECT_EQ(Fpga(mark, {16, 17, 14, 15}), 2111u);
  EXPECT_EQ(Fpga(mark, {12, 13, 9, 10}), 4992u);
  EXPECT_EQ(Fpga(mark, {8}), 1u);
  mark = Mark();
  ASSERT_EQ(Camera().BeginSingleExposure(handle_), 0);
  // The exposure call left the timing unsent, so the begin sends it: 4992 + 10 = 5002 lines of
  // 5008 clocks. The window's end above is 5002 - 10 = 4992.
  EXPECT_EQ(Fpga(mark, {22, 23, 24, 25}), 5002u);
  EXPECT_EQ(Fpga(mark, {26, 27, 28, 29}), 5008u);
  EXPECT_EQ(Fpga(mark, {31, 32, 33}), 30000u);
  // All ones in single-frame mode, where stream mode puts 8000 in the same four registers.
  EXPECT_EQ(Fpga(mark, {41, 42, 43, 44}), 0xFFFFFFFFu);
  EXPECT_EQ(Fpga(mark, {36}), 1u);
  // Ends the exposure begun above before the fixture is taken down.
  EXPECT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
}

TEST_F(DdrCoolExposure, CatalpaStreamModeSendsTheTimingBlockWithItsFrameCount) {
  Open("CATALPAC");
  // The mode is set before the exposure because it selects the clock, and with it the number of
  // lines a given time needs.
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  EXPECT_EQ(Fpga(mark, {11}), 1u) << "the 0.02 us clock in stream mode";
  EXPECT_EQ(Fpga(mark, {41, 42, 43, 44}), 8000u);
  EXPECT_EQ(Fpga(mark, {37, 38}), 3u) << "a frame of at most 8000 lines";
  EXPECT_EQ(Fpga(mark, {36}), 0u);
  // The third write turns the capture off, ahead of the timing values checked here, so a running
  // capture does not see them half changed.
  EXPECT_EQ(FpgaSince(mark)[2], (Write{35, 0}));
  mark = Mark();
  // 1e6 / 0.02 / 5008 = 9984 lines: 9994 > 8000.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e6), ZORVEX_SUCCESS);
  // 9984 lines plus 10 make a frame longer than the 8000 in registers 41 to 44, so registers 37
  // and 38 drop from 3 to 2.
  EXPECT_EQ(Fpga(mark, {22, 23, 24, 25}), 9994u);
  EXPECT_EQ(Fpga(mark, {37, 38}), 2u);
}

TEST_F(DdrCoolExposure, CatalpaUnchangedWindowSendsNothingUntilAStop) {
  Open("CATALPAM");
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 640, 480), ZORVEX_SUCCESS);
  size_t mark = Mark();
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 640, 480), ZORVEX_SUCCESS);
  // 0xB8 is the request that carries sensor writes; none may follow when the same window is set
  // twice.
  EXPECT_TRUE(Since(mark, 0xB8).empty());
  // A stop makes the driver forget the window it programmed, even though no live run was started
  // here, so the same window is sent again.
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  mark = Mark();
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 640, 480), ZORVEX_SUCCESS);
  EXPECT_FALSE(Since(mark, 0xB8).empty());
  // A bin change programs again as well.
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  mark = Mark();
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 640, 480), ZORVEX_SUCCESS);
  EXPECT_FALSE(Since(mark, 0xB8).empty());
}

TEST_F(DdrCoolExposure, CatalpaGainTablesAndClamp) {
  Open("CATALPAM");
  struct Case {
    double gain;
    bool lp;
    uint32_t value;
    uint32_t mode;
  };
  // The normal table fits (gain - 3) x 10: 4 gives 10 and 51 gives 480. The LP table fits gain x
  // 10: 12 gives 120, while 49 would give 490 and is held at 480. Gains outside the range, -7 and
  // 60, take the nearest end.
  for (const Case& c : {Case{3, false, 0, 30}, Case{4, false, 10, 30}, Case{51, false, 480, 30},
                        Case{60, false, 480, 30}, Case{-7, false, 0, 30}, Case{49, true, 480, 0},
                        Case{12, true, 120, 0}}) {
    // LP mode selects the table, so it is set before the gain, and before the mark so that its own
    // writes are not counted.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_LPMODE, c.lp ? 1 : 0), ZORVEX_SUCCESS);
    const size_t mark = Mark();
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS);
    EXPECT_EQ(Sensor(mark, 0x301F, 2)->value, c.value) << c.gain << (c.lp ? " LP" : "");
    EXPECT_EQ(Sensor(mark, 0x301B, 1)->value, c.mode) << c.gain;
  }
}

TEST_F(DdrCoolExposure, FicusFromOneSecondLengthensTheLineAndOpensTheAmpvWindow) {
  Open("FICUSC");
  size_t mark = Mark();
  // One microsecond below the threshold: the line keeps its 7220 clocks and no window is written.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 999999), ZORVEX_SUCCESS);
  // 999999 / 0.00625 / 7220 = 22160 lines.
  EXPECT_EQ(Sensor(mark, 0x301B, 2)->value, 7220u);
  EXPECT_EQ(Sensor(mark, 0x3018, 3)->value, 22160u);
  EXPECT_EQ(Sensor(mark, 0x3018, 3)->select, 0u) << "the timing goes with the AMPV byte";
  EXPECT_EQ(Fpga(mark, {8}), 0u);
  EXPECT_FALSE(Wrote(mark, 16));

  mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000000), ZORVEX_SUCCESS);
  // 2400 more clocks a line: 1e6 / 0.00625 / 9620 = 16632 lines.
  EXPECT_EQ(Sensor(mark, 0x301B, 2)->value, 9620u);
  // The longer line lowers the line count from about 22160 to 16632 for nearly the same time. The
  // amplifier window then runs from the reference 992 to 16632 - 10 = 16622.
  EXPECT_EQ(Sensor(mark, 0x3018, 3)->value, 16632u);
  EXPECT_EQ(Sensor(mark, 0x3018, 3)->select, 1u);
  EXPECT_EQ(Fpga(mark, {16, 17, 14, 15}), 992u);
  EXPECT_EQ(Fpga(mark, {12, 13, 9, 10}), 16622u);
  EXPECT_EQ(Fpga(mark, {8}), 1u);
  // One second opens the window but is still short enough for the frame register, so the 0xF0
  // block of very long exposures must not appear.
  EXPECT_TRUE(Since(mark, 0xF0).empty());
}

TEST_F(DdrCoolExposure, FicusVeryLongHoldsTheFrameAndStretchesTheLineUpToItsLimit) {
  Open("FICUSC");
  // Created before the first exposure so that it covers both calls: the first must log nothing
  // about shortening, the second must.
  zv::test::LogCapture log;
  size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100e6), ZORVEX_SUCCESS);
  // 100 s / 1048575 / 0.00625 us = 15258 clocks a line.
  EXPECT_EQ(Sensor(mark, 0x301B, 2)->value, 15258u);
  EXPECT_EQ(Sensor(mark, 0x3018, 3)->value, 0xFFFFFu);
  std::vector<zv::sim::TraceEntry> block = Since(mark, 0xF0);
  ASSERT_EQ(block.size(), 1u);
  EXPECT_EQ(block[0].setup.value, 1);
  EXPECT_EQ(block[0].setup.index, 11);
  // V = 0xFFFFF - 1024 = 0x000FFBFF as bits 15..8, 7..0, 31..24, 23..16, then the 0x1000 parameter.
  EXPECT_EQ(block[0].data, (std::vector<uint8_t>{0xFB, 0xFF, 0x00, 0x0F, 0x10, 0x00, 0x00, 0x00}));
  const std::vector<zv::sim::TraceEntry> ampv = Since(mark, 0xF1);
  ASSERT_EQ(ampv.size(), 1u);
  EXPECT_EQ(ampv[0].setup.value, 1);
  EXPECT_EQ(ampv[0].setup.index, 11);
  EXPECT_EQ(ampv[0].data, std::vector<uint8_t>{1});
  EXPECT_EQ(log.text().find("shortened"), std::string::npos);

  mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 500e6), ZORVEX_SUCCESS);
  // 500 s would need about 76294 clocks a line, beyond 16 bits. At 65535 clocks and 0xFFFFF lines
  // the longest exposure is about 429 s, hence the logged shortening.
  EXPECT_EQ(Sensor(mark, 0x301B, 2)->value, 0xFFFFu) << "the line's register limit";
  EXPECT_NE(log.text().find("shortened"), std::string::npos);
}

TEST_F(DdrCoolExposure, FicusGainSwitchAndClamp) {
  Open("FICUSC");
  struct Case {
    double gain;
    uint32_t value, high;
  };
  // The value is ten times the gain, held at 720 above gain 72. From gain 8 on register 0x3009
  // also switches to 0x10, so 7 and 8 test both sides of that step.
  for (const Case& c : {Case{7, 70, 0}, Case{8, 80, 0x10}, Case{72, 720, 0x10}, Case{90, 720, 0x10}}) {
    const size_t mark = Mark();
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS);
    EXPECT_EQ(Sensor(mark, 0x3014, 2)->value, c.value) << c.gain;
    EXPECT_EQ(Sensor(mark, 0x3009, 1)->value, c.high) << c.gain;
  }
}

TEST_F(DdrCoolExposure, KauriGainBytesWithTheDepthBit) {
  Open("KAURIC");  // 16 bits: the depth bit L is 1
  struct Case {
    double gain;
    uint32_t high, byte;
  };
  // The bytes fit gain / 3 rounded down below 99, and gain / 3 - 18 from there: 98 gives 32, 99
  // gives 33 - 18 = 15, 729 gives 243 - 18 = 225. Larger gains stay at 225. The high register
  // joins the switch 0x10 with the depth bit 1.
  for (const Case& c : {Case{96, 1, 32}, Case{97, 1, 32}, Case{98, 1, 32}, Case{99, 0x11, 15}, Case{729, 0x11, 225},
                        Case{900, 0x11, 225}}) {
    const size_t mark = Mark();
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS);
    EXPECT_EQ(Sensor(mark, 0x3009, 1)->value, c.high) << c.gain;
    EXPECT_EQ(Sensor(mark, 0x3014, 1)->value, c.byte) << c.gain;
  }
  // The depth reaches the gain switch only at the next gain.
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  const size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 96), ZORVEX_SUCCESS);
  // The same gain gave 1 at 16 bits; at 8 bits the depth bit is gone and the switch is still off.
  EXPECT_EQ(Sensor(mark, 0x3009, 1)->value, 0u);
}

TEST_F(DdrCoolExposure, KauriExposureSendsTheShutterLineAndFixedWritesOnBankOneWithAmpvOff) {
  Open("KAURIM");
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AMPV, 1), ZORVEX_SUCCESS);
  const size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6), ZORVEX_SUCCESS);
  std::vector<std::array<uint16_t, 3>> sensor;
  // Each write becomes bank, register and first data byte. Comparing the whole list in order also
  // catches an extra write, such as a frame or line length.
  for (const zv::sim::TraceEntry& e : Since(mark, 0xB8)) sensor.push_back({e.setup.value, e.setup.index, e.data[0]});
  // Seven fixed bytes come first, then the value 10 in 0x3020 to 0x3022, low byte first. Each
  // write goes to bank 1.
  const std::vector<std::array<uint16_t, 3>> want = {
      {1, 0x305C, 0x0C}, {1, 0x305D, 0x00}, {1, 0x305E, 0x10}, {1, 0x305F, 0x01}, {1, 0x315E, 0x1B},
      {1, 0x3164, 0x1B}, {1, 0x3480, 0x92}, {1, 0x3020, 10},   {1, 0x3021, 0},    {1, 0x3022, 0}};
  EXPECT_EQ(sensor, want) << "no frame or line length reaches the sensor";
  // The window's registers are filled in for the 2 s exposure, yet register 8 stays 0, although
  // CONTROL_AMPV was set to 1 before the mark.
  EXPECT_TRUE(Wrote(mark, 16)) << "the window is written";
  EXPECT_EQ(Fpga(mark, {8}), 0u) << "the amplifier stays on";
}

TEST_F(DdrCoolExposure, KauriStreamWidthIsEightMoreOnMultiplesOfEight) {
  Open("KAURIC");
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  // 640 is a multiple of 8 and grows by 8 to 648; 642 is not and grows by 4 to 646. The height
  // gains 32 lines in both cases, 480 to 512.
  for (const auto& [width, output] : {std::pair{640u, 648u}, std::pair{642u, 646u}}) {
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, 480), ZORVEX_SUCCESS);
    EXPECT_EQ(Camera().chipoutputsizex, output) << width;
    EXPECT_EQ(Camera().chipoutputsizey, 512u);
  }
  // vmax_ref = 512 + 32 reaches the FPGA at the next exposure.
  const size_t mark = Mark();
  // 1000 us is short enough for the reference frame, so the frame length sent is 512 + 32 = 544
  // and not one stretched by the exposure.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  EXPECT_EQ(Fpga(mark, {22, 23, 24, 25}), 544u);
}

TEST_F(DdrCoolExposure, BinScaledWindowsBeyondTheLimitsAreRefusedAndChangeNothing) {
  struct Case {
    const char* model;
    uint32_t width, height;  // refused at bin 2
  };
  // At bin 2 these windows stand for 2624 x 1988 and 3840 x 2160 sensor pixels, which is too much.
  // Half of each is accepted at the end of the loop.
  for (const Case& c : {Case{"FICUSC", 1312, 994}, Case{"KAURIC", 1920, 1080}}) {
    SCOPED_TRACE(c.model);
    Open(c.model);
    ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
    // Taken before the refused call, to show that it changes neither the stored size nor the
    // sensor.
    const uint32_t width = Camera().chipoutputsizex, height = Camera().chipoutputsizey;
    const size_t mark = Mark();
    EXPECT_NE(SetZORVEXResolution(handle_, 0, 0, c.width, c.height), ZORVEX_SUCCESS);
    EXPECT_EQ(Since(mark, 0xB8).size(), 0u);
    EXPECT_EQ(Camera().chipoutputsizex, width);
    EXPECT_EQ(Camera().chipoutputsizey, height);
    EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, c.width / 2, c.height / 2), ZORVEX_SUCCESS);
    // Called by hand so that the next model opens on a fresh rig. The framework calls it once more
    // after the test, so TearDown must bear being run twice.
    TearDown();
  }
}

TEST_F(DdrCoolExposure, PollingTheDdrLevelLeavesTheDdrSwitchAlone) {
  Open("FICUSC");
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(NextLive(), 0u);
  const size_t poll = Mark();
  const double level = GetZORVEXParam(handle_, CONTROL_DDR);
  // 0xBC is the request that reads the level from the camera; without one the value returned could
  // be an old one.
  EXPECT_FALSE(Since(poll, 0xBC).empty()) << "the level is read from the camera";
  EXPECT_EQ(level, static_cast<double>(Camera().ddrbuffercap.load()));
  const size_t mark = Mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 30000), ZORVEX_SUCCESS);
  // Register 30 carries the DDR switch with the next exposure. Had the poll stored the level in
  // `ddrvalue`, this write would send the level in place of 1.
  EXPECT_EQ(Fpga(mark, {30}), 1u);
  EXPECT_EQ(Camera().ddrvalue, 1);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
