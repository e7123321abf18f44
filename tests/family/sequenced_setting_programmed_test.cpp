// HEMLOCK and BAOBAB program their exposure whenever it is set, not when it begins: HEMLOCK with
// shadows and a timing-and-reset tail, BAOBAB its whole sequence every time with a restart. Their
// windows, and the DDR flushes the first single exposure after a window change runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sequenced_rig.h"
#include "support/log_capture.h"

namespace {

using zv::test::Out;
using namespace zv::test::sequenced;

// The exposure time whose shutter line comes out as `shr` (half a line inside it).
double time_for_shr(const SequencedBase& cam, int32_t shr) {
  // Half a line keeps floating-point error from tipping the result into a neighbouring line. With
  // 8424 lines of 1280 clocks at 1/33.3 us and shr 5, the exposure lasts 8418.5 lines; 8424 -
  // 8418.5 is 5.5, which truncates to 5.
  return (cam.vmax_ref - shr - 0.5) * cam.hmax_ref * cam.pllratio;
}

// Writes the timing straight into the camera's fields, so the expected line and frame lengths are
// plain numbers and the tests need no set-up call before they set an exposure.
void single_timing(SequencedRig& rig, uint32_t hmax_ref, uint32_t vmax_ref, double pllratio) {
  rig.cam->streammode = 0;
  rig.cam->hmax_ref = hmax_ref;
  rig.cam->vmax_ref = vmax_ref;
  rig.cam->pllratio = pllratio;
}

// The two vectors must be different objects, since inserting a vector's own range into itself is
// undefined. A braced list works as the second argument because it converts to a temporary vector.
void append(std::vector<Out>& to, const std::vector<Out>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The line length goes out before the frame length. 1280 is 0x500, so register 28 gets 5 while 26,
// 27 and 29 get 0.
std::vector<Out> frame_timing(uint32_t hmax, uint32_t vmax) {
  std::vector<Out> outs;
  fpga_bytes(outs, {26, 27, 28, 29}, hmax);
  fpga_bytes(outs, {22, 23, 24, 25}, vmax);
  return outs;
}

// The sensor takes the low byte first; the FPGA then gets the same two writes as pairs of register
// number and value. shutter(1, 6) expects 1 and 0 in sensor registers 6 and 7, then 6, 1, 7, 0 in
// FPGA registers 186 to 189.
std::vector<Out> shutter(uint16_t line, uint16_t low_reg) {
  return {sensor(2, low_reg, static_cast<uint8_t>(line)), sensor(2, static_cast<uint16_t>(low_reg + 1), line >> 8),
          fpga(186, low_reg), fpga(187, static_cast<uint8_t>(line)), fpga(188, low_reg + 1), fpga(189, line >> 8)};
}

TEST(SequencedSettingProgrammed, HemlockShutterLineFiveIsShortAndFourIsLong) {
  SequencedRig rig("HEMLOCKC");
  single_timing(rig, 1280, 8424, 1.0 / 33.3);
  // The three settings below all end with these writes: timing first, then the pulse on register
  // 1, then register 35 back to 1.
  const std::vector<Out> tail = [] {
    std::vector<Out> t = frame_timing(1280, 8424);
    append(t, {fpga(1, 1), fpga(1, 0), fpga(35, 1)});
    return t;
  }();

  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, time_for_shr(*rig.cam, 5)), 0);
  std::vector<Out> short_exposure{fpga(54, 0), sensor(2, 0, 4)};
  append(short_exposure, shutter(0, 4));  // 5 / 2 - 2
  append(short_exposure, {fpga(8, 0), fpga(56, 0), fpga(57, 1), fpga(37, 0), fpga(38, 2), fpga(36, 1), fpga(55, 2)});
  append(short_exposure, tail);
  EXPECT_EQ(rig.sent(), short_exposure);
  // shr keeps the line computed from the time, not the 0 that was sent to the sensor.
  EXPECT_EQ(rig.cam->shr, 5);

  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, time_for_shr(*rig.cam, 5)), 0);
  EXPECT_EQ(rig.sent(), tail) << "the same exposure again sends only the timing, the reset and a start";

  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, time_for_shr(*rig.cam, 4)), 0);
  // The long sequence opens by setting register 35 to 0 and leaves sensor register 0 alone. The
  // exposure is still half a line short of 8420 lines, under one frame, yet 2 is expected in
  // registers 56 and 57 and 3 in 37 and 38.
  std::vector<Out> long_exposure{fpga(35, 0)};
  append(long_exposure, shutter(0, 4));
  append(long_exposure, {fpga(56, 0), fpga(57, 2), fpga(54, 1), fpga(8, 1), fpga(37, 0), fpga(38, 3), fpga(36, 1),
                         fpga(55, 2)});
  append(long_exposure, tail);
  EXPECT_EQ(rig.sent(), long_exposure);
}

TEST(SequencedSettingProgrammed, HemlockStreamLongExposureKeepsShutterLineFour) {
  SequencedRig rig("HEMLOCKC");
  rig.cam->streammode = 1;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  rig.clear();
  // At 60 s the exposure is far beyond one frame, and shr is expected to stop at 4 instead of
  // going negative.
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 60e6), 0);
  EXPECT_EQ(rig.cam->shr, 4);
  EXPECT_EQ(rig.last_fpga(54), 1);
  EXPECT_TRUE(rig.sent(kSensor).size() == 2) << "only the shutter line reaches the sensor: no crop";
}

TEST(SequencedSettingProgrammed, BaobabShutterLineOneIsShortInSingleModeAndLongInTheStream) {
  SequencedRig rig("BAOBABC");
  single_timing(rig, 1518, 3496, 0.02);
  const double t = time_for_shr(*rig.cam, 1);
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, t), 0);
  // BAOBAB sends the shutter line as computed, 1, where HEMLOCK halves it and takes off 2. Sensor
  // register 0 is set to 0 at the start and to 4 only after register 35 is back at 1.
  std::vector<Out> single{fpga(35, 0), fpga(54, 0), sensor(2, 0, 0)};
  append(single, shutter(1, 6));
  append(single, {fpga(8, 0), fpga(56, 0), fpga(57, 1), fpga(37, 0), fpga(38, 2), fpga(36, 1), fpga(55, 2),
                  fpga(35, 0)});
  append(single, frame_timing(1518, 3496));
  append(single, {fpga(1, 1), fpga(1, 0), fpga(35, 1), sensor(2, 0, 4)});
  EXPECT_EQ(rig.sent(), single);

  rig.clear();
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, t), 0);
  EXPECT_EQ(rig.sent(), single) << "no shadows: the whole sequence every time";

  rig.clear();
  rig.cam->streammode = 1;
  rig.cam->is_superspeed = 1;
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, t), 0);
  EXPECT_EQ(rig.last_fpga(54), 1) << "the stream's shortest shutter line is 2";
  EXPECT_EQ(rig.cam->shr, 1);
  const std::vector<Out> sensor_writes = rig.sent(kSensor);
  // The write of 0 to sensor register 0 belongs to the short sequence, so its absence confirms
  // that the long one ran.
  EXPECT_EQ(std::count(sensor_writes.begin(), sensor_writes.end(), sensor(2, 0, 0)), 0);
}

TEST(SequencedSettingProgrammed, WindowsReadTheirLinesAndFrameLength) {
  struct Case {
    const char* model;
    uint32_t stream;
    uint32_t y, lines;                 // the request (full width)
    uint32_t read, vmax_ref, reg50;    // lines read, frame length, FPGA_REG50
    uint32_t region_top;
  };
  // HEMLOCK reads 144 lines more than asked and its frame is twice the lines read plus 32: 4052
  // gives 4196 and 8424. BAOBAB adds 50 in single mode and 70 in the stream. Its 300 is no plain
  // minimum: 100 lines read 300, but 160 read 210.
  const Case cases[] = {
      {"HEMLOCKC", 0, 0, 4052, 4196, 8424, 8408, 76},
      {"HEMLOCKC", 0, 100, 100, 300, 632, 616, 76},
      {"HEMLOCKC", 1, 0, 1000, 1144, 2320, 2304, 104},
      {"BAOBABC", 0, 0, 3346, 3396, 3496, 3484, 12},
      {"BAOBABC", 0, 0, 100, 300, 400, 388, 12},
      {"BAOBABC", 0, 0, 160, 210, 310, 298, 12},
      {"BAOBABC", 1, 0, 600, 670, 720, 708, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.lines) + (c.stream ? " stream" : " single"));
    SequencedRig rig(c.model);
    rig.cam->streammode = c.stream;
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, c.y, rig.cam->ccdimagew, c.lines), 0);
    EXPECT_EQ(rig.cam->chipoutputsizey, c.read);
    EXPECT_EQ(rig.cam->vmax_ref, c.vmax_ref);
    EXPECT_EQ(rig.last_fpga(50) << 8 | rig.last_fpga(51), static_cast<int32_t>(c.reg50));
    EXPECT_EQ(rig.last_fpga(45) << 8 | rig.last_fpga(46), static_cast<int32_t>(c.read));
    EXPECT_EQ(rig.last_fpga(47) << 8 | rig.last_fpga(48), static_cast<int32_t>(rig.cam->chipoutputsizex / 8));
    EXPECT_EQ(rig.cam->roiystart, c.region_top);
    EXPECT_EQ(rig.cam->roiysize, c.lines);
  }
}

TEST(SequencedSettingProgrammed, ABinnedRequestBeyondTheSensorIsRefused) {
  for (const char* model : {"HEMLOCKC", "BAOBABC"}) {
    SequencedRig rig(model);
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
    const uint32_t lines = rig.cam->chipoutputsizey;
    rig.clear();
    // The width is in binned pixels, so asking for the full unbinned width at 2x2 spans twice the
    // sensor.
    EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, rig.cam->ccdimagew, 100), static_cast<int32_t>(ZORVEX_ERROR))
        << model;
    EXPECT_TRUE(rig.sent().empty()) << model;
    EXPECT_EQ(rig.cam->chipoutputsizey, lines) << model;
  }
}

// On a device whose DDR never fills, each flush gives up on its bound (the flush exposure plus
// 10 s of library time) and the exposure goes on.
TEST(SequencedSettingProgrammed, AWindowChangeFlushesTheDdrBeforeTheNextSingleExposureOnly) {
  struct Case {
    const char* model;
    size_t flushes;
  };
  for (const Case& c : {Case{"HEMLOCKC", 2}, Case{"BAOBABC", 1}}) {
    SequencedRig rig(c.model);
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1000, 1000), 0);
    // Capture starts after the set-up calls, so only lines logged by the exposures are counted.
    zv::test::LogCapture log;
    ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0) << c.model;
    // Counts over the whole log so far. An unchanged total after the second exposure therefore
    // means that it flushed nothing.
    auto gave_up = [&] {
      const std::vector<std::string> lines = log.lines();
      return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("BeginSingleExposure|DDR level") != std::string::npos && l.find("gave up") != std::string::npos;
      }));
    };
    EXPECT_EQ(gave_up(), c.flushes) << c.model;
    EXPECT_EQ(rig.cam->singleframestatus.load(), 1) << c.model;
    ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
    EXPECT_EQ(gave_up(), c.flushes) << c.model << ": no window change, no flush";
  }
}

TEST(SequencedSettingProgrammed, BaobabDdrSwitchChoosesTheStreamClock) {
  SequencedRig rig("BAOBABC");
  rig.cam->streammode = 1;
  rig.cam->cambits = 16;
  // The clock follows the DDR switch: a line of 1518 clocks lasts 30.36 us at 0.02 and about 45.5
  // us at 1/33.33.
  ASSERT_EQ(rig.cam->SetDDR(rig.handle, 0), 0);
  EXPECT_EQ(rig.last_fpga(11), 2);
  EXPECT_DOUBLE_EQ(rig.cam->pllratio, 0.02);
  ASSERT_EQ(rig.cam->SetDDR(rig.handle, 1), 0);
  EXPECT_EQ(rig.last_fpga(11), 3);
  EXPECT_DOUBLE_EQ(rig.cam->pllratio, 1.0 / 33.33);
}

}  // namespace
