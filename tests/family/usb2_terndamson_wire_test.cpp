// The cooled USB2 cameras on the wire: the programming order of InitChipRegs (no timer-off, the
// sensor loaded only by TERNDAMSONS_C, a temperature read last), TERNDAMSONS_C's gain search and
// white balance as the table's full write sends them, and the control answers of the three types.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cameras/usb2/terndamsonbase.h"
#include "support/log_capture.h"
#include "support/usb2_sensor_rig.h"

namespace {

using zv::test::Out;
using zv::test::kSensorWrite;

constexpr uint8_t kTernTimer = 0xC1;
constexpr uint8_t kTernStatusIn = 0x81;
constexpr uint16_t kTernProgramEnd = 0x30BA;  // the sensor program's last write

// A cooled camera in device record 0 (so its reader can start).
struct TernRig : zv::test::Usb2SensorRig {
  // The camera pointer is taken again from the attachment once the record is set, so each test
  // talks to the camera that the attachment holds afterwards.
  explicit TernRig(const char* class_name) : Usb2SensorRig(class_name) {
    attached.put_in_record(0);
    cam = attached.camera;
  }
  // Gives the newest value written to a register, with 0xFFFF for one never written. No full
  // register value expected below equals 0xFFFF, so a missing write fails those comparisons.
  uint16_t last(uint16_t r) const {
    const std::vector<uint16_t> w = writes(r);
    return w.empty() ? 0xFFFF : w.back();
  }
};

TEST(TerndamsonWire, InitProgramsTheTableAndEndsWithATemperatureRead) {
  struct Case {
    const char* model;
    uint8_t streammode;
    bool loads_sensor;
    double gain_after;  // camgain once init ran
  };
  // Only TERNDAMSONS_C in stream mode 1 comes out of init with gain 30; the same model in mode 0
  // ends at 1 like the other two.
  for (const Case& c : {Case{"TERNDAMSONS_M", 0, false, 1.0}, Case{"TERNDAMSONF_M", 0, false, 1.0},
                        Case{"TERNDAMSONS_C", 0, true, 1.0}, Case{"TERNDAMSONS_C", 1, true, 30.0}}) {
    SCOPED_TRACE(testing::Message() << c.model << " stream mode " << int{c.streammode});
    TernRig rig(c.model);
    // The field is set directly and before init, because init reads it to choose the gain it
    // leaves behind.
    rig.cam->streammode = c.streammode;
    // The answer has to be in place before InitChipRegs, which does the read itself. Bytes 1 and 2
    // are most significant first: 0x03 * 256 + 0xE8 = 1000, and 1000 * 1.024 gives the 1024 mV
    // expected below.
    rig.attached.device->on_interrupt_in(kTernStatusIn, [](size_t) {
      std::vector<uint8_t> block(64, 0);
      block[1] = 0x03;  // raw 0x03E8 = 1000 counts of 1.024 mV
      block[2] = 0xE8;
      return block;
    });
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    EXPECT_TRUE(rig.sent(kTernTimer).empty()) << "no timer-off";
    // One write of the program's last register shows that the load reached its end and ran once;
    // the mono types must not touch it.
    const std::vector<uint16_t> program = rig.writes(kTernProgramEnd);
    EXPECT_EQ(program.size(), c.loads_sensor ? 1u : 0u);
    EXPECT_EQ(rig.cam->camgain, c.gain_after);
    // The full trace holds pipe reads as well as control requests, so its last entry shows that
    // nothing at all followed the temperature read.
    const auto entries = rig.attached.device->trace().entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, zv::sim::TraceEntry::Kind::PipeIn);
    EXPECT_EQ(entries.back().endpoint, kTernStatusIn);
    EXPECT_NEAR(rig.cam->currentMV, 1024.0, 1e-9);
    // The expected value comes from the conversion function itself, so this checks that init
    // stores its result, not the curve behind it.
    EXPECT_EQ(rig.cam->currentTEMP, ZORCAM::millivoltToCelsius(1024.0));
  }
}

TEST(TerndamsonWire, TheColourGainSearchAndWhiteBalanceReachTheSensor) {
  struct Case {
    double gain, red_balance, blue_balance;
    uint16_t value;   // 0x305C and 0x3056
    uint8_t column;   // bits 4-5 of 0x30B0
    uint16_t step;    // 0x3EE4
    // Both follow from value times (0.5 + balance / 100), cut to a whole number: 127 * 2.5 = 317.5
    // gives 317, 33 * 1.5 = 49.5 gives 49, and balance 50 leaves 127 unchanged.
    uint16_t red, blue;
  };
  // White balance 0 (the constructor's) halves red and blue; 200 multiplies by 2.5.
  const Case cases[] = {
      {0, 0, 0, 33, 0, 0xD208, 16, 16},      {100, 0, 0, 127, 3, 0xD308, 63, 63},
      {-5, 0, 0, 33, 0, 0xD208, 16, 16},     {250, 0, 0, 127, 3, 0xD308, 63, 63},
      {NAN, 0, 0, 33, 0, 0xD208, 16, 16},    {100, 200, 50, 127, 3, 0xD308, 317, 127},
      {0, 150, 100, 33, 0, 0xD208, 66, 49},
  };
  // Gains outside 0..100 must give the registers of the nearest end: -5 matches 0 and 250 matches
  // 100. NAN, which no ordinary comparison catches, must land on the values of 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " red " << c.red_balance << " blue " << c.blue_balance);
    TernRig rig("TERNDAMSONS_C");
    ASSERT_EQ(rig.cam->SetChipWBRed(rig.handle, c.red_balance), 0);
    ASSERT_EQ(rig.cam->SetChipWBBlue(rig.handle, c.blue_balance), 0);
    ASSERT_EQ(rig.cam->SetChipGain(rig.handle, c.gain), 0);
    // Nothing was cleared since the rig was built, so this covers the two balance setters too.
    EXPECT_TRUE(rig.sent(kSensorWrite).empty()) << "the gain only fills the table";
    // This call puts the filled table on the wire; the register checks below have nothing to look
    // at before it.
    rig.cam->UpdateParameters(rig.handle);
    EXPECT_EQ(rig.last(0x305C), c.value);
    EXPECT_EQ(rig.last(0x3056), c.value);
    // Only the two column bits are compared, so the rest of the register may hold anything.
    EXPECT_EQ((rig.last(0x30B0) >> 4) & 0x3, c.column);
    EXPECT_EQ(rig.last(0x3EE4), c.step);
    EXPECT_EQ(rig.last(0x305A), c.red);
    EXPECT_EQ(rig.last(0x3058), c.blue);
  }
}

TEST(TerndamsonWire, ControlAnswersOfTheThreeTypes) {
  struct Case {
    const char* model;
    CONTROL_ID id;
    int32_t available;  // IsChipHasFunction
  };
  // An answer of 0 or more means offered and -1 means not. The Bayer id answers 2 on the colour
  // type, so a caller must not take 0 as the only success.
  const Case offered[] = {
      {"TERNDAMSONS_M", CONTROL_COOLER, 0},   {"TERNDAMSONS_M", CONTROL_GUIDEMODE, 0},
      {"TERNDAMSONS_M", CONTROL_CFW, -1},     {"TERNDAMSONS_M", CAM_BAYERPATTERN, -1},
      {"TERNDAMSONS_M", CONTROL_OFFSET, -1},  {"TERNDAMSONS_C", CAM_BAYERPATTERN, 2},
      {"TERNDAMSONS_C", CONTROL_WBGREEN, 0},  {"TERNDAMSONS_C", CAM_COLORBUFFER, 0},
      {"TERNDAMSONF_M", CONTROL_CFW, 0},      {"TERNDAMSONF_M", CONTROL_CFWSLOTSNUM, 0},
      {"TERNDAMSONF_M", CONTROL_OFFSET, 0},   {"TERNDAMSONF_M", CAM_GUIDERPORT, -1},
      {"TERNDAMSONF_M", CONTROL_GUIDEMODE, -1}, {"TERNDAMSONF_M", CONTROL_BRIGHTNESS, -1},
      {"TERNDAMSONF_M", CONTROL_HUMIDITY, -1}, {"TERNDAMSONF_M", CAM_BIN2X2MODE, 0},
  };
  for (const Case& c : offered) {
    SCOPED_TRACE(testing::Message() << c.model << " id " << static_cast<int>(c.id));
    TernRig rig(c.model);
    zv::test::LogCapture log;
    EXPECT_EQ(rig.cam->IsChipHasFunction(c.id), c.available);
    // The refusal is logged under TERNDAMSONS_C whichever of the three models was asked.
    if (c.available < 0) {
      EXPECT_TRUE(log.contains("ZORVEX|TERNDAMSONS_C|IsChipHasFunction|IsChipHasFunction"));
    }
  }

  struct Range {
    const char* model;
    CONTROL_ID id;
    int32_t result;
    double min, max, step;
  };
  // Being offered does not imply a range: TERNDAMSONF_M answers 0 for CONTROL_CFWSLOTSNUM above,
  // yet refuses its range here. Refused rows expect the zeros the outputs start with.
  const Range ranges[] = {
      {"TERNDAMSONS_C", CONTROL_WBRED, 0, 50, 200, 1},    {"TERNDAMSONS_C", CONTROL_WBGREEN, 0, 50, 50, 1},
      {"TERNDAMSONS_C", CONTROL_GAIN, 0, 1, 100, 1},      {"TERNDAMSONF_M", CONTROL_GAIN, 0, 1, 29, 1},
      {"TERNDAMSONF_M", CONTROL_OFFSET, 0, 1, 512, 1},    {"TERNDAMSONS_M", CONTROL_COOLER, 0, -50, 50, 0.5},
      {"TERNDAMSONS_M", CONTROL_COOLTEMP, 0, -50, 50, 0.5}, {"TERNDAMSONS_M", CONTROL_MANUALPWM, 0, 0, 255, 1},
      {"TERNDAMSONS_M", CONTROL_EXPOSETIME, 0, 1, 3.6e9, 1}, {"TERNDAMSONS_M", CONTROL_WBRED, -1, 0, 0, 0},
      {"TERNDAMSONS_M", CONTROL_OFFSET, -1, 0, 0, 0},     {"TERNDAMSONF_M", CAM_GUIDERPORT, -1, 0, 0, 0},
      {"TERNDAMSONF_M", CONTROL_CFWSLOTSNUM, -1, 0, 0, 0},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.model << " range " << static_cast<int>(r.id));
    TernRig rig(r.model);
    zv::test::LogCapture log;
    double min = 0, max = 0, step = 0;
    EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(r.id, &min, &max, &step), r.result);
    EXPECT_EQ(min, r.min);
    EXPECT_EQ(max, r.max);
    EXPECT_EQ(step, r.step);
    if (r.result < 0) {
      EXPECT_TRUE(log.contains("ZORVEX|TERNDAMSONS_C|GetControlMinMaxStepValue|GetControlMinMaxStepValue"));
    }
  }
  TernRig rig("TERNDAMSONS_M");
  // All three outputs may be null for this id: the call must still answer 0 and not write through
  // them.
  EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(CONTROL_BITSMODE, nullptr, nullptr, nullptr), 0);
}

}  // namespace
