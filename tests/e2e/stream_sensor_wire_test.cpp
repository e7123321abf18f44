// What each stream-sensor base sends its sensor, step by step through the exports: the
// simulator's decoder recovers the programmed timing, window, long-exposure block, AMPV and
// readout clock, checked against hand-computed values, and the whole conversation is kept as a
// golden request trace per base.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

#include "stream_sensor_rig.h"
#include "support/golden_trace.h"

namespace {

// Runs each scenario as data: a table row names a camera, its link speed and an ordered list of
// steps, each step a few settings plus what the decoder should hold afterwards. Apply turns one
// Set into an export call, and Check runs a step's sets and compares the simulator's state with
// the fields the step fills in. The steps of a scenario share one opened camera, so each starts
// from the state the step before it left, and their order matters. The test body ends by comparing
// every recorded request with the stored trace.
struct Set {
  enum Kind { Param, Bits, Mode, Bins, Window } kind = Param;
  // Read for Param alone; Apply ignores it for the other kinds.
  CONTROL_ID id = CONTROL_GAIN;
  // Also carries bit depths, modes and bin factors, which Apply casts back to integers; a double
  // holds values this small exactly.
  double value = 0;
  std::array<uint32_t, 4> window{};
};
Set param(CONTROL_ID id, double value) { return {.kind = Set::Param, .id = id, .value = value}; }
Set exposure(double us) { return param(CONTROL_EXPOSETIME, us); }
Set bits(uint32_t b) { return {.kind = Set::Bits, .value = static_cast<double>(b)}; }
Set mode(uint8_t m) { return {.kind = Set::Mode, .value = static_cast<double>(m)}; }
Set bins(uint32_t b) { return {.kind = Set::Bins, .value = static_cast<double>(b)}; }
Set window(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return {.kind = Set::Window, .window = {x, y, w, h}}; }
// The staged base sends at its next update, which a gain setting runs.
Set update() { return param(CONTROL_GAIN, 30); }

// Compared field by field and exactly. The exposed lines are vmax - shs: {1249, 4781, 1233}
// exposes 16 lines of 4781 clocks.
struct Timing {
  uint32_t vmax, hmax, shs;
  // Above 1 when an exposure is split: 200 s as 40 frames of 5 s gives {54912, 5008, 0, 40}.
  uint32_t frames = 1;
};

// A field left out is not checked, except block. Rows use designated initializers, so a new member
// must be declared in the order the rows name it.
struct Step {
  const char* name;
  std::vector<Set> sets;
  std::optional<Timing> timing{};
  std::optional<double> exposure_us{};  // to within the truncation: two lines and a clock a line
  // Left empty, it still asserts something: the step must send no block at all.
  std::optional<uint32_t> block{};      // a block sent in the step, announcing this frame length
  std::optional<uint8_t> ampv{};        // the last 0xF1 byte
  // The default is negative because 0 is a count a row could ask for.
  int ampv_requests = -1;               // 0xF1 requests of the step; -1: not counted
  std::optional<uint8_t> clock{};       // the last 0xC8 byte
  std::optional<zv::sim::SensorWindow> window{};
  std::optional<std::array<uint32_t, 2>> frame{};  // the sensor's output frame
  bool sends_nothing = false;
};

struct Scenario {
  const char* model;
  bool super_speed;
  std::vector<Step> steps;
};
// GoogleTest finds this by argument-dependent lookup and prints the model where it would otherwise
// dump the row's raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.model; }

class StreamSensorWire : public zv::test::StreamSensorRig, public ::testing::WithParamInterface<Scenario> {
 protected:
  // A refused setting is reported but does not stop the step, so the remaining sets still run.
  // Clamped values must succeed too: a gain of 500 is expected to return ZORVEX_SUCCESS.
  void Apply(const Set& s) {
    switch (s.kind) {
      case Set::Param: EXPECT_EQ(SetZORVEXParam(handle_, s.id, s.value), ZORVEX_SUCCESS); break;
      case Set::Bits: EXPECT_EQ(SetZORVEXBitsMode(handle_, static_cast<uint32_t>(s.value)), ZORVEX_SUCCESS); break;
      case Set::Mode: EXPECT_EQ(SetZORVEXStreamMode(handle_, static_cast<uint8_t>(s.value)), ZORVEX_SUCCESS); break;
      case Set::Bins: {
        const auto b = static_cast<uint32_t>(s.value);
        EXPECT_EQ(SetZORVEXBinMode(handle_, b, b), ZORVEX_SUCCESS);
        break;
      }
      case Set::Window:
        EXPECT_EQ(SetZORVEXResolution(handle_, s.window[0], s.window[1], s.window[2], s.window[3]), ZORVEX_SUCCESS);
        break;
    }
  }

  void Check(const Step& step) {
    SCOPED_TRACE(step.name);
    // The trace and the block list accumulate over the whole scenario, so the counts are taken
    // before the sets run; the later differences then belong to this step alone.
    const size_t requests = requests_sent();
    const size_t ampvs = device_->trace().controls(0xF1).size();
    const size_t blocks = sensor().long_exposure_blocks().size();
    for (const Set& s : step.sets) Apply(s);
    // One snapshot after the last set: values a step passes through on the way are seen only by
    // the counts and the golden trace.
    const zv::sim::StreamSensorState st = sensor().state();
    const zv::sim::SensorTiming& t = st.sensor.timing;
    if (step.sends_nothing) {
      EXPECT_EQ(requests_sent(), requests);
    }
    if (step.timing) {
      EXPECT_EQ(t.vmax, step.timing->vmax);
      EXPECT_EQ(t.hmax, step.timing->hmax);
      EXPECT_EQ(t.shs, step.timing->shs);
      EXPECT_EQ(t.frames, step.timing->frames);
    }
    if (step.exposure_us) {
      // The tolerance is in clocks, then converted to time: for {1249, 4781} it is 2 * 4781 + 1249
      // = 10811 clocks. It is multiplied by the frames because an error in one frame's timing
      // repeats in each of them.
      EXPECT_NEAR(t.exposure_us(), *step.exposure_us, (2.0 * t.hmax + t.vmax) * t.clock_us * t.frames);
    }
    const std::vector<zv::sim::LongExposureBlock> sent = sensor().long_exposure_blocks();
    if (step.block) {
      // Fatal, since back() on an empty list would be undefined. It also rejects a second block in
      // the same step.
      ASSERT_EQ(sent.size(), blocks + 1);
      EXPECT_EQ(sent.back().vmax, *step.block);
      // The same value is expected in every announced block, whatever the base.
      EXPECT_EQ(sent.back().param, 4096u);
    } else {
      EXPECT_EQ(sent.size(), blocks) << "no long-exposure block is due";
    }
    if (step.ampv) {
      EXPECT_EQ(st.ampv, step.ampv);
    }
    if (step.ampv_requests >= 0) {
      EXPECT_EQ(device_->trace().controls(0xF1).size() - ampvs, size_t(step.ampv_requests));
    }
    if (step.clock) {
      EXPECT_EQ(st.clock_select, step.clock);
    }
    if (step.window) {
      EXPECT_EQ(st.sensor.window, *step.window);
    }
    if (step.frame) {
      EXPECT_EQ(st.sensor.frame_width, (*step.frame)[0]);
      EXPECT_EQ(st.sensor.frame_height, (*step.frame)[1]);
    }
  }
};

TEST_P(StreamSensorWire, DecoderRecoversWhatEachStepProgrammedAndTheTraceIsGolden) {
  const Scenario& s = GetParam();
  // A fatal assertion returns only from the function it is in, so Open and Check need this wrapper
  // to end the test. Without it, later steps would run from a state they do not expect.
  ASSERT_NO_FATAL_FAILURE(Open(s.model, s.super_speed));
  for (const Step& step : s.steps) ASSERT_NO_FATAL_FAILURE(Check(step));
  // The suffix keeps the two KITEEBONYC scenarios in separate files, usb3/KITEEBONYC.trace and
  // usb3/KITEEBONYC.usb2.trace. Adding, removing or reordering steps changes the trace even when
  // all their checks pass.
  zv::test::expect_golden_trace(std::string("usb3/") + s.model + (s.super_speed ? "" : ".usb2") + ".trace",
                                "scan, open, init and the exposure, window and level steps of the wire test",
                                zv::test::golden_lines(device_->trace().entries()));
}

// The largest 20-bit number, 1048575. Exposures needing more lines keep this frame length and get
// longer lines instead.
constexpr uint32_t kLongest = 0xFFFFF;

// Rows lean on their predecessors: the window request that sends nothing does so because the step
// before made the same one at bin 2 in live mode. The stretched lines can be recomputed:
// KITEFICUSC at 300 s needs 13933236 lines of 3445 clocks, and 13933236 * 3445 / 1048575 truncates
// to 45776. Its block carries the count before the clamp, while the other bases' 500 s and 1000 s
// blocks carry kLongest.
const Scenario kScenarios[] = {
    {"KITECAROBM", true,
     {{.name = "1000 us: a standard frame",
       .sets = {exposure(1000)},
       .timing = Timing{1249, 4781, 1233},
       .exposure_us = 1000,
       .ampv = 0,
       .ampv_requests = 2},
      {.name = "100 ms: the frame lengthened, the shutter at line 10",
       .sets = {exposure(100000)},
       .timing = Timing{1578, 4781, 10},
       .exposure_us = 100000,
       .ampv = 0},
      {.name = "500 s: the longest frame, the line stretched",
       .sets = {exposure(5e8)},
       .timing = Timing{kLongest, 35763, 10},
       .exposure_us = 5e8,
       .block = kLongest,
       .ampv = 1},
      {.name = "AMPV 2 keeps the amplifier on after the block",
       .sets = {param(CONTROL_AMPV, 2), exposure(5e8)},
       .block = kLongest,
       .ampv = 0},
      {.name = "a live 100 x 100 window at (3, 5)",
       .sets = {mode(1), window(3, 5, 100, 100)},
       .window = zv::sim::SensorWindow{8, 8, 120, 104},
       .frame = std::array<uint32_t, 2>{120, 115}},
      {.name = "the same request at bin 2 is programmed again",
       .sets = {bins(2), window(3, 5, 100, 100)},
       .window = zv::sim::SensorWindow{8, 16, 216, 200},
       .frame = std::array<uint32_t, 2>{216, 211}},
      {.name = "the same request again programs nothing", .sets = {window(3, 5, 100, 100)}, .sends_nothing = true},
      {.name = "the same request in single-frame mode is programmed again",
       .sets = {mode(0), window(3, 5, 100, 100)},
       .window = zv::sim::SensorWindow{0, 0, 1936, 1200},
       .frame = std::array<uint32_t, 2>{1936, 1211}},
      {.name = "gain and offset at once, clamped", .sets = {param(CONTROL_GAIN, 500), param(CONTROL_OFFSET, 600)}}}},
    {"KITECATALPAM", true,
     {{.name = "60 s: a lengthened frame, no block",
       .sets = {exposure(60e6)},
       .timing = Timing{658945, 5008, 0},
       .exposure_us = 60e6},
      {.name = "200 s: forty frames of five seconds",
       .sets = {exposure(200e6)},
       .timing = Timing{54912, 5008, 0, 40},
       .exposure_us = 200e6,
       .block = 54912,
       .ampv = 1},
      {.name = "gain and offset re-send the exposure",
       .sets = {exposure(60e6), param(CONTROL_GAIN, 4), param(CONTROL_OFFSET, 1023)},
       .timing = Timing{658945, 5008, 0}}}},
    {"KITEEBONYC", true,
     {{.name = "1000 us", .sets = {exposure(1000)}, .timing = Timing{1249, 3574, 1221}, .exposure_us = 1000},
      {.name = "500 s: the fixed block",
       .sets = {exposure(5e8)},
       .timing = Timing{kLongest, 47692, 0},
       .exposure_us = 5e8,
       .block = kLongest,
       .ampv = 1},
      {.name = "a live window", .sets = {mode(1), window(0, 0, 1936, 1200)},
       .window = zv::sim::SensorWindow{0, 0, 1952, 1212}, .frame = std::array<uint32_t, 2>{1956, 1229}}}},
    {"KITEEBONYC", false,
     {{.name = "USB2, traffic 30", .sets = {exposure(1000)}, .timing = Timing{1249, 34260, 1246}}}},
    {"KITEFICUSC", true,
     {{.name = "live, 8 bits", .sets = {mode(1), bits(8), window(0, 0, 1280, 960)},
       .window = zv::sim::SensorWindow{0, 0, 1281, 967}, .frame = std::array<uint32_t, 2>{1284, 984}},
      {.name = "10 ms", .sets = {exposure(10000)}, .timing = Timing{992, 3445, 526}, .exposure_us = 10000,
       .ampv = 1, .ampv_requests = 1},
      {.name = "1 s: every lengthened frame announced",
       .sets = {exposure(1e6)},
       .timing = Timing{46444, 3445, 0},
       .exposure_us = 1e6,
       .block = 46444,
       .ampv_requests = 1},
      {.name = "300 s: the block before the clamp",
       .sets = {exposure(3e8)},
       .timing = Timing{kLongest, 45776, 0},
       .exposure_us = 3e8,
       .block = 13933236}}},
    {"KITEKAURIM", true,
     {{.name = "1000 us", .sets = {exposure(1000), update()}, .timing = Timing{1144, 8400, 1123}, .exposure_us = 1000,
       .clock = 1},
      {.name = "1000 s: the slow clock",
       .sets = {exposure(1e9), update()},
       .timing = Timing{kLongest, 8223, 0},
       .exposure_us = 1e9,
       .block = kLongest,
       .ampv = 1,
       .clock = 0},
      {.name = "a longer one sends no block again", .sets = {exposure(1.001e9), update()}, .clock = 0},
      {.name = "1000 us: the normal clock again",
       .sets = {exposure(1000), update()},
       .timing = Timing{1144, 8400, 1123},
       .clock = 1},
      {.name = "an update with nothing changed sends nothing", .sets = {update()}, .sends_nothing = true},
      {.name = "a live 1916-wide window", .sets = {mode(1), window(0, 0, 1916, 1080), update()},
       .window = zv::sim::SensorWindow{0, 0, 1920, 1099}, .frame = std::array<uint32_t, 2>{1920, 1112}}}},
};

// Test names must be unique within the suite and KITEEBONYC appears twice, so the link speed is
// part of the name. GoogleTest accepts only letters, digits and underscores here, which limits
// what a model string may contain.
INSTANTIATE_TEST_SUITE_P(Bases, StreamSensorWire, ::testing::ValuesIn(kScenarios), [](const auto& info) {
  return std::string(info.param.model) + (info.param.super_speed ? "_USB3" : "_USB2");
});

}  // namespace
