// The LARK cameras on the wire: the setters only fill the shadow table, UpdateParameters writes
// the whole table in the sensor's order when anything changed (reloading the sensor first in
// single-frame mode and after a long exposure) and starts the reader for a new size; exposure
// regimes, gains, windows, the strip, and the fixed speed and traffic of POLARWISP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "cameras/usb2/larkbase.h"
#include "support/log_capture.h"
#include "support/usb2_sensor_rig.h"

namespace {

using zv::test::Out;
using zv::test::kSensorWrite;

constexpr uint8_t kLarkTimer = 0xC1, kLarkSpeed = 0xC8, kLarkDepth = 0xCD, kLarkBeginVideo = 0xB3;
const std::vector<uint8_t> kLarkTimerOff{0, 0, 0, 0};

// The table's registers in the order a full write sends them, before the gain registers.
const std::vector<uint16_t> kTableOrder = {0x3002, 0x3004, 0x3006, 0x3008, 0x300A, 0x301A, 0x300C, 0x302A,
                                           0x302C, 0x302E, 0x3030, 0x3082, 0x30B0, 0x3EE4, 0x3064, 0x301E};

// A LARK camera in device record 0 (so its reader can start), initialised, its trace cleared.
struct LarkRig : zv::test::Usb2SensorRig {
  explicit LarkRig(const char* class_name) : Usb2SensorRig(class_name) {
    attached.put_in_record(0);
    cam = attached.camera;
    lark = dynamic_cast<LARKBASE*>(cam);
    EXPECT_NE(lark, nullptr);
    EXPECT_EQ(cam->InitChipRegs(handle), 0);
    clear();
  }
  // The sensor registers written, in order.
  std::vector<uint16_t> registers() const {
    std::vector<uint16_t> list;
    for (const Out& o : sent(kSensorWrite)) list.push_back(o.index);
    return list;
  }
  // UpdateParameters as the frame getters run it, the trace cleared first.
  std::vector<Out> update() {
    clear();
    cam->UpdateParameters(handle);
    return sent();
  }
  LARKBASE* lark = nullptr;
};

std::vector<uint16_t> without_program(std::vector<uint16_t> regs) {
  // The sensor program ends with 0x30BA; what follows is the table.
  const auto end = std::find(regs.begin(), regs.end(), 0x30BA);
  if (end != regs.end()) regs.erase(regs.begin(), end + 1);
  return regs;
}

std::vector<uint16_t> table_then(std::initializer_list<uint16_t> gains) {
  std::vector<uint16_t> regs = kTableOrder;
  regs.insert(regs.end(), gains);
  regs.push_back(0x3012);
  return regs;
}

TEST(LarkWire, FirstBeginInSingleModeReloadsTheSensorThenWritesTheWholeTableAndStartsTheReader) {
  LarkRig rig("LARK_M");
  ASSERT_EQ(rig.cam->streammode, 0);
  EXPECT_EQ(rig.cam->BeginSingleExposure(rig.handle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  const std::vector<Out> sent = rig.sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], (Out{kLarkSpeed, 0, 0, {0}}));
  EXPECT_EQ(sent[1], (Out{kLarkTimer, 0, 0, kLarkTimerOff}));
  // The reload: reset, the sequencer load, the settings, 0x30BA.
  const std::vector<uint16_t> regs = rig.registers();
  ASSERT_GE(regs.size(), 4u);
  EXPECT_EQ(std::vector<uint16_t>(regs.begin(), regs.begin() + 4), (std::vector<uint16_t>{0x30D4, 0x301A, 0x301A, 0x3088}));
  // All 276 words one after another, each in its place: the known ones (1-8 and 268-276), the
  // others 0.
  std::vector<uint16_t> program(276, 0);
  const uint16_t known_head[] = {0x0025, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028, 0x0526};
  const uint16_t known_tail[] = {0x2004, 0x1400, 0x5022, 0x0314, 0x0020, 0x0314, 0x0050, 0x2C2C, 0x2C2C};
  std::copy(std::begin(known_head), std::end(known_head), program.begin());
  std::copy(std::begin(known_tail), std::end(known_tail), program.end() - std::size(known_tail));
  EXPECT_EQ(rig.writes(0x3086), program);
  // Then 0x30B0 ahead of the table, the monochrome gain, the timer and the integration rows.
  std::vector<uint16_t> expected = {0x30B0};
  const std::vector<uint16_t> table = table_then({0x305E});
  expected.insert(expected.end(), table.begin(), table.end());
  EXPECT_EQ(without_program(regs), expected);
  EXPECT_EQ(rig.writes(0x301E).back(), rig.cam->camoffset + 50);
  EXPECT_EQ(rig.writes(0x3008).back(), 1283);
  // The timer count after the table, then the depth and the stream.
  std::vector<uint8_t> tail;
  for (const Out& o : sent)
    if (o.request != kSensorWrite) tail.push_back(o.request);
  EXPECT_EQ(tail, (std::vector<uint8_t>{kLarkSpeed, kLarkTimer, kLarkTimer, kLarkDepth, kLarkBeginVideo}));
  EXPECT_EQ(rig.sent(kLarkDepth).back().data, std::vector<uint8_t>{0});
  EXPECT_EQ(rig.cam->islive, 1);
}

TEST(LarkWire, TheReloadWaitsThreeHundredMillisecondsAfterTheTimerIsOff) {
  LarkRig rig("LARK_M");
  rig.cam->BeginSingleExposure(rig.handle);
  const auto entries = rig.attached.device->trace().controls();
  const auto off = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.is_request(kLarkTimer); });
  const auto reset = std::find_if(off, entries.end(), [](const auto& e) { return e.is_request(kSensorWrite); });
  ASSERT_NE(reset, entries.end());
  EXPECT_GE(reset->time_us - off->time_us, 300000);
}

TEST(LarkWire, NothingIsSentWhileNothingChangedAndOneChangeRewritesTheWholeTable) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  EXPECT_TRUE(rig.update().empty());
  EXPECT_TRUE(rig.update().empty());
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 5), 0);
  EXPECT_TRUE(rig.sent().empty()) << "a setter only changes the table";
  rig.update();
  // Stream mode without a long exposure: no reload, the colour gains, no reader restart.
  EXPECT_EQ(rig.registers(), table_then({0x3058, 0x305A, 0x305C, 0x3056}));
  EXPECT_TRUE(rig.sent(kLarkDepth).empty());
  EXPECT_TRUE(rig.sent(kLarkBeginVideo).empty());
  EXPECT_TRUE(rig.update().empty());
}

TEST(LarkWire, ANewWindowRestartsTheReaderAtItsSizeAndTheSameSizeDoesNot) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 640, 480), 0);
  rig.update();
  EXPECT_EQ(rig.sent(kLarkDepth).size(), 1u);
  EXPECT_EQ(rig.sent(kLarkBeginVideo).size(), 1u);
  EXPECT_EQ(rig.cam->chipoutputsizex, 640u);
  // Another region in the same window: the table changes, the reader stays.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 8, 8, 600, 400), 0);
  rig.update();
  EXPECT_FALSE(rig.registers().empty());
  EXPECT_TRUE(rig.sent(kLarkBeginVideo).empty());
}

TEST(LarkWire, ExposureAtTheLimitStaysShortAndOneMicrosecondMoreGoesToTheTimer) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  // Traffic 30 on the full 1280-wide output: line length 3150 at 12 MHz, a row of 262.5 us.
  const double max_short = 65000 * 262.5;
  ASSERT_DOUBLE_EQ(max_short, 17062500.0);
  struct Case {
    double us;
    uint16_t rows;
    std::vector<uint8_t> timer;
    uint32_t long_mode;
    size_t timer_requests;  // 2: the sensor reloaded first, after a long exposure
  };
  for (const Case& c : std::vector<Case>{{1e6, 3809, kLarkTimerOff, 0, 1},
                                         {max_short, 65000, kLarkTimerOff, 0, 1},
                                         {max_short + 1, 65000, kLarkTimerOff, 1, 1},
                                         {max_short + 2500000, 65000, {0, 0, 0x09, 0xC4}, 1, 2},
                                         {100, 1, kLarkTimerOff, 0, 2}}) {
    SCOPED_TRACE(c.us);
    ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, c.us), 0);
    EXPECT_EQ(rig.lark->islongexposure, c.long_mode);
    rig.update();
    EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{c.rows});
    ASSERT_EQ(rig.sent(kLarkTimer).size(), c.timer_requests);
    EXPECT_EQ(rig.sent(kLarkTimer).back().data, c.timer);
  }
}

TEST(LarkWire, TheFirstFullWriteAfterALongExposureReloadsTheSensorInStreamMode) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  rig.cam->SetChipExposeTime(rig.handle, 20e6);
  rig.update();
  EXPECT_TRUE(rig.writes(0x30D4).empty()) << "entering long mode needs no reload";
  rig.cam->SetChipExposeTime(rig.handle, 20000);
  rig.update();
  EXPECT_EQ(rig.writes(0x30D4).size(), 1u);
  EXPECT_EQ(rig.sent(kLarkTimer).front().data, kLarkTimerOff);
  rig.cam->SetChipGain(rig.handle, 3);
  rig.update();
  EXPECT_TRUE(rig.writes(0x30D4).empty());
}

TEST(LarkWire, MonochromeGainTableAndItsColumnGain) {
  struct Case {
    double gain;
    uint16_t global, column_bits, extra;  // 0x305E, bits 4-5 of 0x30B0, 0x3EE4
  };
  LarkRig rig("LARK_M");
  // Column gain and step stay as the last whole gain up to 7 left them for 0 and fractions.
  for (const Case& c : std::vector<Case>{{1, 32, 0, 0xD208},
                                         {2, 32, 0, 0xD308},
                                         {3, 32, 1, 0xD208},
                                         {2.5, 2, 1, 0xD208},
                                         {7, 32, 3, 0xD208},
                                         {0, 0, 3, 0xD208},
                                         {8, 35, 3, 0xD308},
                                         {28, 236, 3, 0xD308},
                                         {29, 255, 3, 0xD308},
                                         {100, 255, 3, 0xD308},
                                         {-5, 0, 3, 0xD308},
                                         {NAN, 0, 3, 0xD308}}) {
    SCOPED_TRACE(c.gain);
    ASSERT_EQ(rig.cam->SetChipGain(rig.handle, c.gain), 0);
    rig.update();
    EXPECT_EQ(rig.reg(0x305E), c.global);
    EXPECT_EQ((rig.reg(0x30B0) >> 4) & 3, c.column_bits);
    EXPECT_EQ(rig.reg(0x30B0) & ~0x30, 0x5300) << "the other bits of 0x30B0 stay";
    EXPECT_EQ(rig.reg(0x3EE4), c.extra);
  }
}

TEST(LarkWire, StreamWindowsAreTheSmallestThatHoldTheRequest) {
  struct Case {
    uint32_t x, y, w, h;
    uint32_t out_w, out_h, origin_x, roi_x;
    uint16_t pll;  // 0x3030
  };
  LarkRig rig("LARK_C");
  for (const Case& c : std::vector<Case>{{0, 0, 700, 300, 800, 600, 0, 0, 57},
                                         {0, 0, 1100, 500, 1280, 960, 0, 0, 42},
                                         {0, 0, 1000, 700, 1024, 768, 0, 0, 42},
                                         {1000, 0, 200, 100, 320, 240, 960, 40, 65},
                                         {0, 0, 320, 240, 320, 240, 0, 0, 65}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.x);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(rig.cam->chipoutputsizex, c.out_w);
    EXPECT_EQ(rig.cam->chipoutputsizey, c.out_h);
    EXPECT_EQ(rig.cam->roixstart, c.roi_x);
    EXPECT_EQ(rig.cam->roixsize, c.w);
    rig.update();
    EXPECT_EQ(rig.reg(0x3004), c.origin_x + 4);
    EXPECT_EQ(rig.reg(0x3008), c.origin_x + c.out_w + 3);
    EXPECT_EQ(rig.reg(0x3030), c.pll);
  }
}

TEST(LarkWire, AWindowEndingAtTheSensorEdgeIsAcceptedAndOnePixelMoreRefused) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 280, 0, 1000, 960), 0);
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 281, 0, 1000, 960), -1);
  EXPECT_EQ(rig.cam->lastx, 280u) << "a refusal keeps the window";
  rig.cam->SetChipBinMode(rig.handle, 2, 2);
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 140, 0, 500, 480), 0);
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 141, 0, 500, 480), -1);
}

TEST(LarkWire, EveryWindowTakesTheExtraGainStepBackUntilTheGainIsSetAgain) {
  LarkRig rig("LARK_M");
  rig.cam->SetChipGain(rig.handle, 2);
  rig.update();
  ASSERT_EQ(rig.reg(0x3EE4), 0xD308);
  rig.cam->SetChipBitsMode(rig.handle, 8);  // programs the window again
  rig.update();
  EXPECT_EQ(rig.reg(0x3EE4), 0xD208);
  rig.cam->SetChipGain(rig.handle, 2);
  rig.update();
  EXPECT_EQ(rig.reg(0x3EE4), 0xD308);
  rig.cam->SetChipResolution(rig.handle, 0, 0, 640, 480);
  rig.update();
  EXPECT_EQ(rig.reg(0x3EE4), 0xD208);
}

TEST(LarkWire, TheFocusStripStaysOnTheSensor) {
  LarkRig rig("LARK_M");
  struct Case {
    uint32_t cy, start;
  };
  for (const Case& c : std::vector<Case>{{450, 760}, {300, 500}, {50, 0}, {10, 0}, {0xFFFFFFFF, 760}}) {
    SCOPED_TRACE(c.cy);
    ASSERT_EQ(rig.cam->SetFocusSetting(rig.handle, 0, c.cy), 0);
    EXPECT_EQ(rig.cam->roiystart, c.start);
    EXPECT_EQ(rig.cam->roiysize, 200u);
    EXPECT_EQ(rig.cam->roixsize, 1280u);
    EXPECT_EQ(rig.cam->isfocusmode, 1);
  }
  rig.cam->SetChipBinMode(rig.handle, 1, 1);
  EXPECT_EQ(rig.cam->isfocusmode, 0);
}

TEST(LarkWire, ColourGainCappedWithWhiteBalanceAndAFractionKeepsThePreviousGain) {
  struct Case {
    std::vector<std::pair<CONTROL_ID, double>> settings;
    uint16_t blue, red, green;
  };
  for (const Case& c : std::vector<Case>{
           {{{CONTROL_WBRED, 127}, {CONTROL_GAIN, 22}}, 128, 255, 128},
           {{{CONTROL_GAIN, 1}}, 32, 32, 32},
           {{{CONTROL_GAIN, 5}, {CONTROL_GAIN, 2.5}}, 5, 5, 5},
           {{{CONTROL_GAIN, 8}, {CONTROL_WBBLUE, 10}, {CONTROL_WBGREEN, 3}}, 45, 35, 38}}) {
    LarkRig rig("LARK_C");
    for (const auto& [id, v] : c.settings) {
      if (id == CONTROL_GAIN) rig.cam->SetChipGain(rig.handle, v);
      if (id == CONTROL_WBRED) rig.cam->SetChipWBRed(rig.handle, v);
      if (id == CONTROL_WBBLUE) rig.cam->SetChipWBBlue(rig.handle, v);
      if (id == CONTROL_WBGREEN) rig.cam->SetChipWBGreen(rig.handle, v);
    }
    rig.update();
    EXPECT_EQ(rig.reg(0x3058), c.blue);
    EXPECT_EQ(rig.reg(0x305A), c.red);
    EXPECT_EQ(rig.reg(0x305C), c.green);
    EXPECT_EQ(rig.reg(0x3056), c.green);
    EXPECT_TRUE(rig.writes(0x305E).empty()) << "the colour sensor keeps its global gain";
  }
}

TEST(LarkWire, PolarwispRunsAtSpeedZeroAndTheLineLengthOfTraffic100KeptInTheTable) {
  LarkRig rig("POLARWISP");
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  // No offset control: the table keeps what the sensor program wrote.
  ASSERT_FALSE(rig.writes(0x301E).empty());
  for (uint16_t v : rig.writes(0x301E)) EXPECT_EQ(v, 0x00C8);
  rig.clear();
  EXPECT_EQ(rig.cam->SetChipSpeed(rig.handle, 2), 0);
  EXPECT_EQ(rig.cam->usbspeed, 0u);
  EXPECT_EQ(rig.sent(kLarkSpeed), (std::vector<Out>{{kLarkSpeed, 0, 0, {0}}}));
  rig.clear();
  EXPECT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 50), 0);
  EXPECT_EQ(rig.cam->usbtraffic, 100u);
  EXPECT_EQ(rig.writes(0x300C), std::vector<uint16_t>{(100 + 33) * 50}) << "sent at once";
  // The row time follows: 6650 / 12 MHz a row, so 1 s is 1804 rows.
  rig.cam->SetChipExposeTime(rig.handle, 1e6);
  rig.update();
  EXPECT_EQ(rig.writes(0x300C), std::vector<uint16_t>{6650});
  EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{1804});
}

TEST(LarkWire, AnExposureBeforeAnyWindowUsesTheUnitClockRatio) {
  zv::test::Usb2SensorRig rig("LARK_M");
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 1e6), 0);
  rig.cam->UpdateParameters(rig.handle);
  EXPECT_EQ(rig.writes(0x3012), std::vector<uint16_t>{3809});
}

TEST(LarkWire, ADepthChangeAfterAStopProgramsTheLastWindowAgain) {
  LarkRig rig("LARK_C");
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 100, 50, 600, 400), 0);
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_EQ(rig.cam->StopLiveExposure(rig.handle), 0);
  EXPECT_EQ(rig.cam->islive, 0);
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 16), 0);
  EXPECT_EQ(rig.cam->chipoutputsizex, 640u);
  EXPECT_EQ(rig.cam->roixsize, 600u);
  EXPECT_EQ(rig.cam->chipoutputbits, 12u);
  // The next begin writes everything again and starts the reader at 12 bits.
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  EXPECT_EQ(rig.sent(kLarkDepth).back().data, std::vector<uint8_t>{1});
}

TEST(LarkWire, OffsetIsFiftyAboveTheValue) {
  LarkRig rig("LARK_M");
  rig.cam->SetChipOffset(rig.handle, 30);
  rig.update();
  EXPECT_EQ(rig.reg(0x301E), 80);
}

}  // namespace
