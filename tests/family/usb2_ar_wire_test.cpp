// EGRET and MARTIN_C on the wire: the values their gain, white balance, window, clock, speed and
// exposure setters write to the sensor, and MARTIN_C's reader restart at the next single exposure
// after a window change.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/usb2_sensor_rig.h"

namespace {

using zv::test::Out;
using zv::test::kSensorRead;
using zv::test::kSensorWrite;

// Request codes the tests filter the trace by; each kArBeginVideo found there counts as one start
// of the reader.
constexpr uint8_t kArTimer = 0xC1, kArClockSpeed = 0xC8, kArProcessorSpeed = 0xC9, kArBeginVideo = 0xB3;

// A camera of the class in device record 0 (so its reader can start), initialised, its trace cleared.
struct ArRig : zv::test::Usb2SensorRig {
  // The checks are EXPECT because gtest's ASSERT macros cannot return from a constructor, so a
  // failed start is reported and the test body still runs. clear() comes last to keep the start's
  // own writes out of every later count.
  explicit ArRig(const char* class_name) : Usb2SensorRig(class_name) {
    attached.put_in_record(0);
    cam = attached.camera;
    EXPECT_EQ(cam->InitChipRegs(handle), 0);
    clear();
  }
  // Answers 0xFFFF when the register was not written, a value no test here expects, so a missing
  // write fails the comparison instead of calling back() on an empty vector.
  uint16_t last(uint16_t r) const {
    const std::vector<uint16_t> w = writes(r);
    return w.empty() ? 0xFFFF : w.back();
  }
  // Counts only device-to-host transfers, so writes to the same register are left out.
  size_t reads(uint16_t r) const {
    size_t n = 0;
    for (const auto& e : attached.device->trace().controls())
      if (e.setup.is_in() && e.setup.request == kSensorRead && e.setup.index == r) ++n;
    return n;
  }
  // The setup's one write that no window or gain makes again: 0x305E = 255.
  bool setup_ran() const {
    // Searches all the writes rather than the last one, because window and gain changes may write
    // other values to this register.
    const std::vector<uint16_t> w = writes(0x305E);
    return std::find(w.begin(), w.end(), 255) != w.end();
  }
};

TEST(EgretWire, TheGainSearchWritesColumnGainStepAndDigitalGain) {
  // Gains outside the range must land on its ends: 250 expects the values of 100, while -7 and NaN
  // expect those of 0.
  struct Case {
    double gain;
    uint16_t column, step, digital;
  };
  ArRig rig("EGRET");
  // White balance 50 each (the constructor's): red and blue at the digital gain itself.
  for (const Case& c : std::vector<Case>{{50, 0x1330, 0xD308, 65},
                                         {10, 0x1300, 0xD308, 125},
                                         {0, 0x1300, 0xD208, 33},
                                         {100, 0x1330, 0xD308, 127},
                                         {250, 0x1330, 0xD308, 127},
                                         {-7, 0x1300, 0xD208, 33},
                                         {NAN, 0x1300, 0xD208, 33}}) {
    SCOPED_TRACE(c.gain);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipGain(rig.handle, c.gain), 0);
    // Comparing with a one-element vector checks the count as well as the value: the column gain
    // and the step go out exactly once per gain change.
    EXPECT_EQ(rig.writes(0x30B0), std::vector<uint16_t>{c.column});
    EXPECT_EQ(rig.writes(0x3EE4), std::vector<uint16_t>{c.step});
    std::vector<uint16_t> order;
    // The index range keeps the four colour registers and drops 0x305E and the rest, so the
    // comparison below is about their order alone.
    for (const Out& o : rig.sent(kSensorWrite))
      if (o.index >= 0x3056 && o.index <= 0x305C) order.push_back(o.index);
    EXPECT_EQ(order, (std::vector<uint16_t>{0x3058, 0x305A, 0x305C, 0x3056}));
    for (uint16_t r : {0x3058, 0x305A, 0x305C, 0x3056}) EXPECT_EQ(rig.last(r), c.digital) << std::hex << r;
    // Parked at 1 ms while the gains change, then the exposure again.
    EXPECT_EQ(rig.writes(0x3012).size(), 2u);
  }
}

// The expected values follow digital gain * (balance + 50) / 100 with the fraction dropped. A
// balance of 50 therefore leaves the digital gain as it is, and 0 halves it.
TEST(EgretWire, RedAndBlueFollowTheWhiteBalanceInTheirOwnRounding) {
  ArRig rig("EGRET");
  // Gain 50 fixes the digital gain at 65, the base of the numbers below.
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 50), 0);
  ASSERT_EQ(rig.cam->SetChipWBRed(rig.handle, 0), 0);
  EXPECT_EQ(rig.last(0x305A), 32);  // 65 * 50 / 100
  ASSERT_EQ(rig.cam->SetChipWBBlue(rig.handle, 150), 0);
  // 65 * (150 + 50) / 100 = 130. The red register must keep its 32 when only blue changes.
  EXPECT_EQ(rig.last(0x3058), 130);
  EXPECT_EQ(rig.last(0x305A), 32);
}

TEST(EgretWire, WindowsClockSettingsAndTheSetupOnADepthChange) {
  ArRig rig("EGRET");
  struct Case {
    const char* name;
    uint8_t stream;
    uint32_t x, y, w, h;
    // The region's start inside the output is its sensor column less the window's. A 320-wide
    // window can begin no further right than 1280 - 320 = 960, so x 1000 gives 40 and x 980 gives
    // 20.
    uint32_t out_x, out_w, out_h, roi_x;
    uint16_t multiplier, line_length;
  };
  for (const Case& c : std::vector<Case>{
           {"1000 x 700", 1, 0, 0, 1000, 700, 0, 1024, 768, 0, 42, 1388},
           {"200 x 100 at x 1000", 1, 1000, 0, 200, 100, 960, 320, 240, 40, 65, 1388},
           {"300 x 200 at x 980", 1, 980, 50, 300, 200, 960, 320, 240, 20, 65, 1388},
           {"700 x 300", 1, 0, 0, 700, 300, 0, 800, 600, 0, 57, 1388},
           {"single mode reads the full sensor", 0, 1000, 0, 200, 100, 0, 1280, 960, 1000, 42, 1650},
       }) {
    SCOPED_TRACE(c.name);
    // The mode has to be set before the resolution call, which picks the window by it: the same
    // 200 x 100 request yields 320 x 240 in stream mode and 1280 x 960 in single mode.
    rig.cam->streammode = c.stream;
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(rig.cam->chipoutputx, c.out_x);
    EXPECT_EQ(rig.cam->chipoutputsizex, c.out_w);
    EXPECT_EQ(rig.cam->chipoutputsizey, c.out_h);
    EXPECT_EQ(rig.cam->roixstart, c.roi_x);
    EXPECT_EQ(rig.cam->roixsize, c.w);
    EXPECT_EQ(rig.last(0x3030), c.multiplier);
    EXPECT_EQ(rig.last(0x300C), c.line_length);
    EXPECT_EQ(rig.last(0x3004), c.out_x + 4);
    // The column registers hold an inclusive range shifted by 4, hence the + 1: for the window at
    // 960 they read 964 and 1283, and 1283 - 964 + 1 = 320.
    EXPECT_EQ(rig.last(0x3008) - rig.last(0x3004) + 1, c.out_w);
  }
  // The 1024 x 768 window: the setup runs when the window is new and again at another depth,
  // not for the same request at the same depth.
  rig.cam->streammode = 1;
  rig.clear();
  // The loop ended on the full 1280 x 960 output, so 1024 x 768 counts as a new window here.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1000, 700), 0);
  EXPECT_TRUE(rig.setup_ran());
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1000, 700), 0);
  EXPECT_TRUE(rig.sent().empty());
  rig.clear();
  // The region ends at column 908 and row 608, still inside 1024 x 768. The window registers are
  // written again, but the setup is skipped.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 8, 8, 900, 600), 0);
  EXPECT_FALSE(rig.setup_ran()) << "another region in the same window at the same depth";
  EXPECT_FALSE(rig.writes(0x3002).empty());
  rig.clear();
  // A depth change programs the current window again by itself, with no resolution call from the
  // test.
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 16), 0);
  EXPECT_TRUE(rig.setup_ran());
  EXPECT_EQ(rig.cam->chipoutputsizex, 1024u);
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 16), 0);
  EXPECT_FALSE(rig.setup_ran());
}

TEST(EgretWire, ARegionPastTheSensorIsRefusedAndChangesNothing) {
  ArRig rig("EGRET");
  // An accepted window first, so there is a state the refusals could damage.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 640, 480), 0);
  rig.clear();
  // 1000 + 300 = 1300 passes the 1280 columns. The last call of the test ends exactly at 1280 and
  // must be accepted, which pins the limit to the pixel.
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 1000, 0, 300, 200), -1);
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1281, 10), -1);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.cam->chipoutputsizex, 640u);
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 1000, 0, 280, 200), 0);
}

TEST(EgretWire, TrafficSetsTheLineLengthByTheOutputWidthAndSpeedByDepth) {
  ArRig rig("EGRET");
  rig.cam->streammode = 0;
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1280, 960), 0);
  ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 30), 0);
  // At the full 1280 width traffic 30 gives 3150; the 640-wide window below uses the other formula
  // and gives 2888.
  EXPECT_EQ(rig.last(0x300C), (30 + 33) * 50);
  rig.cam->streammode = 1;
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 640, 480), 0);
  ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 30), 0);
  EXPECT_EQ(rig.last(0x300C), 50 * 30 + 1388);

  struct Case {
    uint32_t bits, speed;
    uint8_t wire;
  };
  for (const Case& c : std::vector<Case>{{8, 0, 0}, {8, 2, 2}, {16, 2, 1}, {16, 0, 0}}) {
    ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, c.bits), 0);
    // Cleared after the depth change, so the one request compared below can only come from
    // SetChipSpeed.
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipSpeed(rig.handle, c.speed), 0);
    EXPECT_EQ(rig.sent(kArClockSpeed), (std::vector<Out>{{kArClockSpeed, 0, 0, {c.wire}}})) << c.bits << ' ' << c.speed;
    // usbspeed keeps the speed asked for even when the wire carries a lower one, as for speed 2 at
    // 16 bits, which is sent as 1.
    EXPECT_EQ(rig.cam->usbspeed, c.speed);
  }
}

TEST(EgretWire, ExposureFromTheLineLengthReadBack) {
  ArRig rig("EGRET");
  // Full window at traffic 30: 3150 clocks at 12 MHz, a row of 262.5 us.
  rig.cam->streammode = 0;
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1280, 960), 0);
  ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 30), 0);
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 1e6), 0);
  // 1,000,000 / 262.5 is 3809.5 and the fraction is dropped. This is below the 65000-row limit, so
  // the timer gets 0.
  EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{3809});
  EXPECT_EQ(rig.sent(kArTimer).back().data, (std::vector<uint8_t>{0, 0, 0, 0}));
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 20e6), 0);
  // 20 s would need 76190 rows. The rows stop at 65000 and the timer carries the rest in whole
  // milliseconds, high byte first: 0x0B79 = 2937.
  EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{65000});
  // 20 s - 17.0625 s = 2937 ms.
  EXPECT_EQ(rig.sent(kArTimer).back().data, (std::vector<uint8_t>{0, 0, 0x0B, 0x79}));
  // The first reading is not zero, so one read is enough; the next test shows the repeats when it
  // is zero.
  EXPECT_EQ(rig.reads(0x300C), 1u);
}

TEST(EgretWire, ALineLengthReadingZeroSendsEveryExposureToTheTimer) {
  ArRig rig("EGRET");
  {
    // The block releases the lock before any setter runs and talks to the rig.
    std::lock_guard lock(rig.mutex);
    rig.regs[0x300C] = 0;
  }
  for (const double us : {1000.0, 20000.0, 5e6}) {
    SCOPED_TRACE(us);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, us), 0);
    // A zero line length gives no row time to divide by. The setter reads four times in all, then
    // programs the 65000-row limit and hands the whole exposure to the timer.
    EXPECT_EQ(rig.reads(0x300C), 4u);
    EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{65000});
    // For 5 s this is 5000 = 0x1388, sent as 0, 0, 0x13, 0x88.
    const auto ms = static_cast<uint32_t>(us / 1000);
    EXPECT_EQ(rig.sent(kArTimer).back().data,
              (std::vector<uint8_t>{0, static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 8),
                                    static_cast<uint8_t>(ms)}));
  }
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 0), 0);
  EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{1}) << "an exposure of 0 programs one row";
}

TEST(MartinWire, GainStagesAndTheFourColourRegisters) {
  struct Case {
    double gain;
    // The fine value sits in the low six bits under the gain stages: at gain 50 the stages are
    // 0x20C0, so 32 makes 0x20E0 and 16 makes 0x20D0.
    uint16_t colour, green;  // red and blue at fine 32 (white balance 20), greens at 16
  };
  ArRig rig("MARTIN_C");
  for (const Case& c : std::vector<Case>{{0, 0x1020, 0x1010},
                                         {50, 0x20E0, 0x20D0},
                                         {100, 0x70E0, 0x70D0},
                                         {150, 0x70E0, 0x70D0},
                                         {NAN, 0x1020, 0x1010}}) {
    SCOPED_TRACE(c.gain);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipGain(rig.handle, c.gain), 0);
    std::vector<uint16_t> order;
    // Nothing is filtered here, so the comparison also proves that a gain change writes these four
    // registers and no other. The last two come in the opposite order to EGRET's.
    for (const Out& o : rig.sent(kSensorWrite)) order.push_back(o.index);
    EXPECT_EQ(order, (std::vector<uint16_t>{0x3058, 0x305A, 0x3056, 0x305C}));
    EXPECT_EQ(rig.last(0x3058), c.colour);
    EXPECT_EQ(rig.last(0x305A), c.colour);
    EXPECT_EQ(rig.last(0x3056), c.green);
    EXPECT_EQ(rig.last(0x305C), c.green);
  }
}

TEST(MartinWire, WhiteBalanceFineFieldsKeepTheStages) {
  ArRig rig("MARTIN_C");
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 50), 0);
  struct Case {
    double red;
    uint16_t reg;
  };
  // The fine value grows by 1.6 per step: 39 gives 62.4, cut to 62, and 40 would give 64, which
  // does not fit six bits and is held at 63. Negative values count as 0.
  for (const Case& c : std::vector<Case>{{39, 0x20C0 | 62}, {40, 0x20C0 | 63}, {0, 0x20C0}, {-5, 0x20C0}}) {
    ASSERT_EQ(rig.cam->SetChipWBRed(rig.handle, c.red), 0);
    EXPECT_EQ(rig.last(0x305A), c.reg) << c.red;
  }
  ASSERT_EQ(rig.cam->SetChipWBBlue(rig.handle, 1e9), 0);
  EXPECT_EQ(rig.last(0x3058), 0x20C0 | 63);
  rig.clear();
  // Green stays at fine 16 whatever value is passed, yet both green registers are still written
  // once.
  ASSERT_EQ(rig.cam->SetChipWBGreen(rig.handle, 35), 0);
  EXPECT_EQ(rig.writes(0x3056), std::vector<uint16_t>{0x20D0});
  EXPECT_EQ(rig.writes(0x305C), std::vector<uint16_t>{0x20D0});
}

// These checks use the register values, not the trace, which the rig has already cleared after
// InitChipRegs.
TEST(MartinWire, TheInitialisedCameraCarriesDefinedStagesInEveryColourRegister) {
  ArRig rig("MARTIN_C");  // white balance 20 each, gain 50
  EXPECT_EQ(rig.reg(0x3058), 0x20E0);
  EXPECT_EQ(rig.reg(0x305A), 0x20E0);
  EXPECT_EQ(rig.reg(0x3056), 0x20D0);
  EXPECT_EQ(rig.reg(0x305C), 0x20D0);
  EXPECT_EQ(rig.reg(0x301E), 32);
}

TEST(MartinWire, SpeedByteOn0xC9ByDepth) {
  ArRig rig("MARTIN_C");
  struct Case {
    uint32_t bits, speed;
    uint8_t wire;
  };
  // At 8 bits speed 0 is raised to 1; at 16 bits it stays 0 and speed 2 is lowered to 1.
  for (const Case& c : std::vector<Case>{{8, 0, 1}, {8, 1, 1}, {8, 2, 2}, {16, 0, 0}, {16, 1, 1}, {16, 2, 1}}) {
    ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, c.bits), 0);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipSpeed(rig.handle, c.speed), 0);
    EXPECT_EQ(rig.sent(kArProcessorSpeed), (std::vector<Out>{{kArProcessorSpeed, 0, 0, {c.wire}}}))
        << c.bits << ' ' << c.speed;
    EXPECT_TRUE(rig.sent(kArClockSpeed).empty());
  }
}

TEST(MartinWire, WindowsTrafficAndTheLineLengthReadBack) {
  ArRig rig("MARTIN_C");
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 40, 16, 640, 480), 0);
  EXPECT_EQ(rig.cam->chipoutputsizex, 640u);
  EXPECT_EQ(rig.cam->chipoutputsizey, 480u);
  EXPECT_EQ(rig.last(0x3004), 40);
  EXPECT_EQ(rig.last(0x3002), 16);
  // The processor setup runs first and leaves its own integration rows.
  EXPECT_EQ(rig.writes(0x3012), (std::vector<uint16_t>{0x33, 56, 56}));
  EXPECT_EQ(rig.writes(0x301A), (std::vector<uint16_t>{0x10D0, 0x10D0, 0x10D4}));
  EXPECT_EQ(rig.last(0x300C), 425);
  ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 10), 0);
  EXPECT_EQ(rig.last(0x300C), 50 * 10 + 425);
  // 100 + 629 = 729, one column past the 728 of this sensor; 628 just fits.
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 100, 0, 629, 10), -1);
  // The 640-wide window's origin stops at column 88: the region starts at 12 in it.
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 100, 0, 628, 10), 0);
  EXPECT_EQ(rig.cam->chipoutputsizex, 640u);
  EXPECT_EQ(rig.cam->chipoutputx, 88u);
  EXPECT_EQ(rig.cam->roixstart, 12u);
  // One column more than 640 no longer fits the smaller window, so the full width is taken.
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 641, 10), 0);
  EXPECT_EQ(rig.cam->chipoutputsizex, 728u);
}

TEST(MartinWire, RangesOfWhiteBalanceAndOffsetAreAnswered) {
  ArRig rig("MARTIN_C");
  // Starting values that no range here returns, so a call that leaves max untouched fails the
  // checks on it.
  double min = -9, max = -9, step = -9;
  EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(CONTROL_WBRED, &min, &max, &step), 0);
  EXPECT_EQ(max, 40.0);
  EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(CONTROL_OFFSET, &min, &max, &step), 0);
  EXPECT_EQ(max, 255.0);
  EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(CONTROL_BITSMODE, &min, &max, &step), 0);
  EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(CONTROL_COOLER, &min, &max, &step), -1);
  // This query answers with a value, 2, where the others answer 0 for present and -1 for absent.
  EXPECT_EQ(rig.cam->IsChipHasFunction(CAM_BAYERPATTERN), 2);
  EXPECT_EQ(rig.cam->IsChipHasFunction(CAM_COLORBUFFER), -1);
  EXPECT_EQ(rig.cam->IsChipHasFunction(CONTROL_OFFSET), 0);
  // The library's rule for a Bayer mosaic: a demosaiced frame of two-byte samples fits.
  EXPECT_EQ(rig.cam->GetChipMemoryLength(), 612u * 828u * 6u);
}

TEST(MartinWire, ANewWindowRestartsTheReaderAtTheNextSingleExposureAndNoneWithout) {
  ArRig rig("MARTIN_C");
  const auto read_directly = static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), read_directly);
  EXPECT_EQ(rig.sent(kArBeginVideo).size(), 1u);
  // The window's change flag stays until a single frame is delivered; the delivery clears it.
  rig.cam->isresolutionupdate = 0;
  rig.clear();
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), read_directly);
  EXPECT_TRUE(rig.sent().empty()) << "the reader runs on";
  // The new window raises the change flag again. The trace is cleared after it, so the start
  // counted below belongs to BeginSingleExposure and not to the window call.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 320, 240), 0);
  rig.clear();
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), read_directly);
  EXPECT_EQ(rig.sent(kArBeginVideo).size(), 1u);
  // The gain is written once with the other settings, never raised by one.
  EXPECT_EQ(rig.cam->camgain, 50.0);
  // The restart writes the gain again, and 0x20E0 is the value for gain 50 at white balance 20.
  EXPECT_EQ(rig.writes(0x3058).back(), 0x20E0);
  EXPECT_EQ(rig.cam->islive, 1);
}

}  // namespace
