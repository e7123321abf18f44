// The FPGA-sequenced cameras on the wire: each registered class on a bare simulated device, its
// sensor writes (0xB8) mirrored into the replay list (0xB9 to 160..199, as the simulated camera's
// FPGA holds it), the exposure programming with its shadows and sleep-frame limit, the windows,
// the line length and the start-up gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sequenced_rig.h"
#include "sim/sequenced_camera.h"
#include "support/log_capture.h"

namespace {

using zv::test::Out;
using namespace zv::test::sequenced;

// One setter call and the exact writes it must send, in order. The call is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct WriterCase {
  const char* name;
  const char* model;
  void (*call)(SequencedBase& cam, uint64_t handle);
  std::vector<Out> wire;
};

// The simulated camera of the class, as its FPGA and sensor answer.
std::unique_ptr<zv::sim::CameraModel> SequencedSimulator(const std::string& class_name) {
  using zv::sim::SequencedSensor;
  // A class used in the writer cases needs a row here, because the replay list check casts the
  // device's model to SequencedCamera without testing its type.
  const std::pair<const char*, SequencedSensor> sensors[] = {{"ACACIAC", SequencedSensor::Acacia},
                                                             {"MIMOSAC", SequencedSensor::Mimosa},
                                                             {"HEMLOCKC", SequencedSensor::Hemlock},
                                                             {"BAOBABC", SequencedSensor::Baobab},
                                                             {"WALNUTC", SequencedSensor::Walnut}};
  for (const auto& [name, sensor] : sensors)
    if (class_name == name)
      return std::make_unique<zv::sim::SequencedCamera>(zv::sim::sequenced_model_row(sensor), 0x81);
  // ADD_FAILURE records the failure but does not stop the test, so a null model is still handed
  // back to the caller.
  ADD_FAILURE() << "no simulated camera for " << class_name;
  return nullptr;
}

TEST(SequencedWire, WritersMirrorEachSensorWriteIntoTheReplayList) {
  // Each expected list gives the sensor bytes, low byte first, then the replay list pairs of
  // register number and value. The slots depend on the class and the quantity: the shutter line
  // uses 186 to 189, while the green gain fills 174 to 181 because it has two pairs of sensor
  // registers. Limits apply before the split, so 5000 becomes 4095 and goes out as 0xFF and 0x0F.
  // BAOBAB's red is scaled by 17: 10 gives 170, and 20 would give 340, so it stops at 255.
  const std::vector<WriterCase> cases = {
      {"shutter line 0x1234", "MIMOSAC", [](SequencedBase& c, uint64_t h) { c.WriteCMOSSHR(h, 0x1234); },
       {sensor(2, 6, 0x34), sensor(2, 7, 0x12), fpga(186, 6), fpga(187, 0x34), fpga(188, 7), fpga(189, 0x12)}},
      {"colour gain 5000 limited to 4095", "ACACIAC", [](SequencedBase& c, uint64_t h) { c.SetChipWBGreen(h, 5000); },
       {sensor(129, 52, 0xFF), sensor(129, 53, 0x0F), sensor(129, 56, 0xFF), sensor(129, 57, 0x0F), fpga(174, 52),
        fpga(175, 0xFF), fpga(176, 53), fpga(177, 0x0F), fpga(178, 56), fpga(179, 0xFF), fpga(180, 57),
        fpga(181, 0x0F)}},
      {"offset 3000 limited to 2047", "ACACIAC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 3000); },
       {sensor(129, 35, 0xFF), sensor(129, 36, 0x07), fpga(166, 35), fpga(167, 0xFF), fpga(168, 36), fpga(169, 7)}},
      {"offset 255 is the sensor's 2047", "MIMOSAC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 255); },
       {sensor(2, 22, 0xFF), sensor(2, 23, 0x07), fpga(166, 22), fpga(167, 0xFF), fpga(168, 23), fpga(169, 7)}},
      {"offset 1000 too", "MIMOSAC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 1000); },
       {sensor(2, 22, 0xFF), sensor(2, 23, 0x07), fpga(166, 22), fpga(167, 0xFF), fpga(168, 23), fpga(169, 7)}},
      {"offset 500 limited to 200", "WALNUTC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 500); },
       {sensor(2, 22, 200), sensor(2, 23, 0), fpga(166, 22), fpga(167, 200), fpga(168, 23), fpga(169, 0)}},
      {"negative and NaN gains are 0", "WALNUTC",
       [](SequencedBase& c, uint64_t h) {
         // NaN needs its own case: it compares false with both limits, so a plain range check
         // would let it through, and converting it to an integer is undefined.
         c.SetChipWBRed(h, -5);
         c.SetChipWBBlue(h, std::numeric_limits<double>::quiet_NaN());
       },
       {sensor(2, 34, 0), sensor(2, 35, 0), fpga(170, 34), fpga(171, 0), fpga(172, 35), fpga(173, 0),
        sensor(2, 38, 0), sensor(2, 39, 0), fpga(182, 38), fpga(183, 0), fpga(184, 39), fpga(185, 0)}},
      {"window start and lines", "MIMOSAC", [](SequencedBase& c, uint64_t h) { c.SetCMOSCrop(h, 0x102, 0x1CF4); },
       {sensor(2, 8, 2), sensor(2, 9, 1), fpga(190, 8), fpga(191, 2), fpga(192, 9), fpga(193, 1), sensor(2, 10, 0xF4),
        sensor(2, 11, 0x1C), fpga(194, 10), fpga(195, 0xF4), fpga(196, 11), fpga(197, 0x1C)}},
      {"list frame", "ACACIAC", [](SequencedBase& c, uint64_t h) { c.InitFPGAReplayList(h); },
       {fpga(160, 0), fpga(161, 12), fpga(162, 1), fpga(163, 2), fpga(164, 1), fpga(165, 2), fpga(198, 1),
        fpga(199, 2)}},
      {"gain 5000 written 4095", "HEMLOCKC",
       [](SequencedBase& c, uint64_t h) {
         c.SetChipGain(h, 5000);
         // Checked inside the call because the loop below compares only the writes and the replay
         // list.
         EXPECT_EQ(c.camgain.load(), 5000.0) << "the setting is kept as given";
       },
       {sensor(2, 8, 0xFF), sensor(2, 9, 0x0F), fpga(162, 8), fpga(163, 0xFF), fpga(164, 9), fpga(165, 0x0F)}},
      {"white balance in the FPGA's colour gains", "HEMLOCKC",
       [](SequencedBase& c, uint64_t h) {
         // These gains go to FPGA registers 18 to 21, outside the replay list, so the list must
         // stay all zero. Green is written twice, to 18 and 21.
         c.SetChipWBRed(h, 100);
         c.SetChipWBGreen(h, 50);
         c.SetChipWBBlue(h, 30);
       },
       {fpga(20, 100), fpga(18, 50), fpga(21, 50), fpga(19, 30)}},
      {"offset in 27 and 28", "HEMLOCKC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 300); },
       {sensor(2, 27, 0x2C), sensor(2, 28, 1), fpga(166, 27), fpga(167, 0x2C), fpga(168, 28), fpga(169, 1)}},
      {"list frame with eight (1, 1)", "HEMLOCKC", [](SequencedBase& c, uint64_t h) { c.InitFPGAReplayList(h); },
       {fpga(160, 0), fpga(161, 4), fpga(170, 1), fpga(171, 1), fpga(172, 1), fpga(173, 1), fpga(174, 1),
        fpga(175, 1), fpga(176, 1), fpga(177, 1), fpga(178, 1), fpga(179, 1), fpga(180, 1), fpga(181, 1),
        fpga(182, 1), fpga(183, 1), fpga(184, 1), fpga(185, 1), fpga(198, 1), fpga(199, 1)}},
      {"offset 150 written 100", "BAOBABC", [](SequencedBase& c, uint64_t h) { c.SetChipOffset(h, 150); },
       {sensor(2, 31, 100), sensor(2, 32, 0), fpga(166, 31), fpga(167, 100), fpga(168, 32), fpga(169, 0)}},
      {"single-mode gain 10: red scaled to 170", "BAOBABC", [](SequencedBase& c, uint64_t h) { c.SetChipGain(h, 10); },
       {sensor(2, 45, 170), fpga(170, 45), fpga(171, 170), sensor(2, 47, 10), sensor(2, 51, 10), fpga(174, 47),
        fpga(175, 10), fpga(178, 51), fpga(179, 10), sensor(2, 49, 10), fpga(182, 49), fpga(183, 10), fpga(18, 1),
        fpga(19, 1), fpga(20, 1), fpga(21, 1)}},
      {"red balance 20 scaled past a byte is 255", "BAOBABC", [](SequencedBase& c, uint64_t h) { c.SetChipWBRed(h, 20); },
       {sensor(2, 45, 255), fpga(170, 45), fpga(171, 255)}},
      {"list frame with (1, 2) around the gains", "BAOBABC", [](SequencedBase& c, uint64_t h) { c.InitFPGAReplayList(h); },
       {fpga(160, 0), fpga(161, 0), fpga(162, 1), fpga(163, 2), fpga(164, 1), fpga(165, 2), fpga(166, 1),
        fpga(167, 2), fpga(168, 1), fpga(169, 2), fpga(172, 1), fpga(173, 2), fpga(176, 1), fpga(177, 2),
        fpga(180, 1), fpga(181, 2), fpga(184, 1), fpga(185, 2), fpga(198, 1), fpga(199, 2)}},
  };
  for (const WriterCase& c : cases) {
    // A new rig for each case keeps slots written by one setter from showing up in the next
    // comparison.
    SequencedRig rig(c.model, SequencedSimulator(c.model));
    c.call(*rig.cam, rig.handle);
    EXPECT_EQ(rig.sent(), c.wire) << c.name;
    // The list as the camera's FPGA holds it: the slots this call wrote, nothing else.
    std::array<uint8_t, zv::sim::SequencedCamera::kReplayLength> list{};
    // Builds the expected list from zeros, so a slot the call should not have touched fails the
    // comparison too. Counting from 160, a write to register 186 lands in slot 26.
    for (const Out& o : c.wire)
      if (o.request == kFpga && o.index >= zv::sim::SequencedCamera::kReplayFirst &&
          o.index < zv::sim::SequencedCamera::kReplayFirst + list.size())
        list[o.index - zv::sim::SequencedCamera::kReplayFirst] = static_cast<uint8_t>(o.value);
    const auto& model = static_cast<const zv::sim::SequencedCamera&>(*rig.attached.device->model());
    EXPECT_EQ(model.replay_list(), list) << c.name;
  }
}

// MIMOSA's single-frame timing: 2250 clocks of 1/37.5 us by 5050 lines, a 303000 us frame.
SequencedRig& mimosa_single(SequencedRig& rig, double time_us) {
  // Sets the fields directly and sends nothing; the exposure time waits in camtime until
  // BeginSingleExposure reads it. One line lasts 2250 / 37.5 = 60 us, and 5050 of them make the
  // 303000 us frame.
  rig.cam->streammode = 0;
  rig.cam->usbtraffic = 0;
  rig.cam->hmax_ref = 2250;
  rig.cam->vmax_ref = 5050;
  rig.cam->pllratio = 1.0 / 37.5;
  rig.cam->camtime = time_us;
  return rig;
}

// The capture sequence every single exposure sends.
std::vector<Out> capture_sequence(uint32_t hmax, uint32_t vmax) {
  // Register 35 goes to 1 and back to 0 before the timing is written, and returns to 1 only after
  // the pulse on register 1. The order is part of what the tests compare.
  std::vector<Out> outs{fpga(35, 1), fpga(35, 0)};
  fpga_bytes(outs, {26, 27, 28, 29}, hmax);
  fpga_bytes(outs, {22, 23, 24, 25}, vmax);
  outs.insert(outs.end(), {fpga(1, 1), fpga(1, 0), fpga(35, 1)});
  return outs;
}

// Follows one exposure through three begins: the first programs and captures, the second finds
// nothing changed and only captures, and the third has a new time and programs again.
TEST(SequencedWire, AShortSingleExposureIsProgrammedOnceThenOnlyCaptured) {
  SequencedRig rig("MIMOSAC");
  mimosa_single(rig, 100000);
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 100000), 0);
  EXPECT_TRUE(rig.sent().empty()) << "single mode sends the exposure when it begins";
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  // 100000 us is 1666.67 lines of 60 us, and 5050 - 1666.67 truncates to 3383, which is 0x0D37:
  // 0x37 in sensor register 6 and 0x0D in 7. A short exposure has 1 in registers 56 and 57 and 2
  // in 37 and 38.
  std::vector<Out> first{fpga(54, 0), sensor(2, 0, 0), sensor(2, 6, 0x37), sensor(2, 7, 0x0D), fpga(186, 6),
                         fpga(187, 0x37), fpga(188, 7), fpga(189, 0x0D), fpga(8, 0), fpga(56, 0), fpga(57, 1),
                         fpga(37, 0), fpga(38, 2), fpga(36, 1), fpga(55, 2)};
  const std::vector<Out> capture = capture_sequence(2250, 5050);
  first.insert(first.end(), capture.begin(), capture.end());
  EXPECT_EQ(rig.sent(), first);  // shr 3383
  EXPECT_EQ(rig.cam->shr, 3383);
  EXPECT_EQ(rig.cam->singleframestatus.load(), 1);
  rig.clear();
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  EXPECT_EQ(rig.sent(), capture);
  rig.clear();
  // Changing camtime alone must be enough for the next begin to notice. 100100 us is 1668.33
  // lines, 1.67 more than before, so the shutter line cannot stay at 3383.
  rig.cam->camtime = 100100;  // another shutter line
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  // Register 186 holds the sensor register number, not the line, so 6 here shows that the shutter
  // entry was sent again after the trace was cleared.
  EXPECT_EQ(rig.last_fpga(186), 6);
  EXPECT_EQ(rig.last_fpga(38), 2);
}

TEST(SequencedWire, ALongSingleExposureSleepsWholeFrames) {
  SequencedRig rig("MIMOSAC");
  mimosa_single(rig, 1000000);
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  std::vector<Out> expected{fpga(35, 0), sensor(2, 6, 1), sensor(2, 7, 0), fpga(186, 6), fpga(187, 1), fpga(188, 7),
                            fpga(189, 0), fpga(56, 0), fpga(57, 3), fpga(54, 1), fpga(8, 1), fpga(37, 0),
                            fpga(38, 4), fpga(36, 1), fpga(55, 2)};
  const std::vector<Out> capture = capture_sequence(2250, 5050);
  expected.insert(expected.end(), capture.begin(), capture.end());
  EXPECT_EQ(rig.sent(), expected);
  EXPECT_EQ(rig.cam->shr, -11616);
}

TEST(SequencedWire, SleepFramesBeyondTheRegisterAreCutWithOneLogLine) {
  zv::test::LogCapture log;
  SequencedRig rig("MIMOSAC");
  mimosa_single(rig, 303000.0 * 70000);  // 70000 frames
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  // 70000 frames do not fit in 16 bits. The sleep count is cut to 65534, 0xFFFE, so that the count
  // in registers 37 and 38, one higher, still fits as 0xFFFF.
  EXPECT_EQ(rig.last_fpga(56), 0xFF);
  EXPECT_EQ(rig.last_fpga(57), 0xFE);
  EXPECT_EQ(rig.last_fpga(37), 0xFF);
  EXPECT_EQ(rig.last_fpga(38), 0xFF);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("cut to 65534") != std::string::npos; }),
            1);
}

// A base that sends the exposure when it is set and again at every begin says once that the
// camera holds less than asked, however many singles take it; another exposure that is cut says
// so once more.
TEST(SequencedWire, ACutExposureIsLoggedOnceForAllItsSingles) {
  zv::test::LogCapture log;
  SequencedRig rig("BAOBABC", SequencedSimulator("BAOBABC"));
  rig.cam->streammode = 0;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  // An hour is cut only if a frame is shorter than 3600 s / 65534, about 54.9 ms, so the window
  // has to be small.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 256, 128), 0);
  // Counts over the whole log, so each check below gives the total since the test began.
  auto cuts = [&] {
    const std::vector<std::string> lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("cut to 65534") != std::string::npos; });
  };
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 3600e6), 0);
  // Each begin sends the exposure again and so meets the same cut, but the total must stay at the
  // one line logged for this setting.
  for (int single = 0; single < 3; ++single) ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  EXPECT_EQ(cuts(), 1);
  // 3599 s is cut to the same 65534 frames. The second line shows that the message depends on the
  // exposure asked for and is not a flag that is set once for good.
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 3599e6), 0);
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  EXPECT_EQ(cuts(), 2);
}

TEST(SequencedWire, AStreamExposureIsSentAtOnceWithTheSensorWindow) {
  SequencedRig rig("MIMOSAC");
  rig.cam->streammode = 1;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 101, 800, 600), 0);
  // Read back from the camera, so the expected timing follows whatever the window call worked out.
  const uint32_t vmax = rig.cam->vmax_ref, hmax = rig.cam->hmax;
  rig.clear();
  // Converting vmax to double first keeps the product out of 32-bit integer arithmetic. Dividing
  // by 37.5 clocks per us gives the frame time in microseconds.
  const double frame_us = double(vmax) * hmax / 37.5;
  // Two and a half frames sit midway between whole counts, so rounding cannot change the expected
  // 2 in register 57.
  ASSERT_EQ(rig.cam->SetChipExposeTime(rig.handle, 2.5 * frame_us), 0);
  // Here the shutter line goes out before register 35 is set to 0, unlike the long single
  // exposure. The window then follows the timing: 600 + 48 is 648 lines, 0x288, sent as 0x88 and
  // 2.
  std::vector<Out> expected{sensor(2, 6, 1), sensor(2, 7, 0), fpga(186, 6), fpga(187, 1), fpga(188, 7), fpga(189, 0),
                            fpga(35, 0), fpga(56, 0), fpga(57, 2), fpga(54, 1), fpga(8, 1)};
  fpga_bytes(expected, {26, 27, 28, 29}, hmax);
  fpga_bytes(expected, {22, 23, 24, 25}, vmax);
  // The window from the even line 102, 600 lines and the 48 above them.
  for (const Out& o : {sensor(2, 8, 102), sensor(2, 9, 0), fpga(190, 8), fpga(191, 102), fpga(192, 9), fpga(193, 0),
                       sensor(2, 10, 0x88), sensor(2, 11, 2), fpga(194, 10), fpga(195, 0x88), fpga(196, 11),
                       fpga(197, 2), fpga(35, 1)})
    expected.push_back(o);
  EXPECT_EQ(rig.sent(), expected);
  // In the stream shr is held at 1, where a long single exposure leaves it negative.
  EXPECT_EQ(rig.cam->shr, 1);
  EXPECT_EQ(rig.last_fpga(37), -1) << "the stream leaves the single-frame count alone";
}

TEST(SequencedWire, EightBitOutputKeepsTheFourteenBitTransfer) {
  SequencedRig rig("MIMOSAC");
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 8), 0);
  EXPECT_EQ(rig.sent(), std::vector<Out>{fpga(2, 1)});
  // The depth asked for and the depth transferred are separate fields: cambits follows the
  // request, while chipoutputbits describes the data coming from the camera.
  EXPECT_EQ(rig.cam->cambits, 8u);
  EXPECT_EQ(rig.cam->chipoutputbits, 14u);
  rig.clear();
  // With camviewmode at 1.0 a 16-bit request sends no write at all and leaves the transfer depth
  // at 8.
  rig.cam->camviewmode = 1.0;
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 16), 0);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.cam->chipoutputbits, 8u);
}

// The 8-bit setting leaves pllratio at 0.04, and the begin must switch the clock before it
// computes the shutter line.
TEST(SequencedWire, AcaciaProgramsItsSingleExposureAtTheSixteenBitClock) {
  SequencedRig rig("ACACIAC");
  rig.cam->streammode = 0;
  rig.cam->hmax_ref = 720;
  rig.cam->vmax_ref = 3500;
  rig.cam->camtime = 20000;
  ASSERT_EQ(rig.cam->SetChipBitsMode(rig.handle, 8), 0);
  EXPECT_DOUBLE_EQ(rig.cam->pllratio, 0.04);
  rig.clear();
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), 0);
  const std::vector<Out> sent = rig.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], fpga(11, 3));
  EXPECT_DOUBLE_EQ(rig.cam->pllratio, 1.0 / 16.67);
  // A line of 720 clocks at 1/16.67 us lasts 43.19 us, so 20000 us is 463.06 lines and 3500 -
  // 463.06 truncates to 3036. At the old ratio of 0.04 the result would have been 2805.
  EXPECT_EQ(rig.cam->shr, 3036);
  EXPECT_EQ(sent[2], sensor(129, 0, 12)) << "the short exposure's sensor mode";
}

TEST(SequencedWire, WalnutWindowsInStreamAndSingleMode) {
  SequencedRig rig("WALNUTC");
  rig.cam->streammode = 1;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 1000, 1000), 0);
  // The stream reads 48 lines more than the 1000 asked for. The frame is 94 longer than that,
  // 1142, and registers 50 and 51 hold 8 less than the frame, 1134.
  EXPECT_EQ(rig.cam->chipoutputsizey, 1048u);
  EXPECT_EQ(rig.cam->vmax_ref, 1142u);
  EXPECT_EQ(rig.last_fpga(50) << 8 | rig.last_fpga(51), 1134);
  EXPECT_EQ(rig.last_fpga(45) << 8 | rig.last_fpga(46), 1048);
  // Registers 47 and 48 count in units of 8 pixels, so 757 is 6056 pixels: the line is sent far
  // wider than the 1000 columns asked for.
  EXPECT_EQ(rig.last_fpga(47) << 8 | rig.last_fpga(48), 757);

  rig.cam->streammode = 0;
  // Run again after the mode change, so that the window call starts from single-mode values.
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 100, 100, 1000, 1000), 0);
  // Single mode reads 4134 lines although only 1000 were asked for; the request shows up in
  // roiystart, which is its own y of 100.
  EXPECT_EQ(rig.cam->chipoutputsizey, 4134u);
  EXPECT_EQ(rig.last_fpga(50) << 8 | rig.last_fpga(51), 4248);
  EXPECT_EQ(rig.cam->roiystart, 100u);
}

TEST(SequencedWire, WalnutStreamLineLengthBySpeedAndDepth) {
  struct Case {
    uint8_t superspeed;
    uint32_t bits;
    uint32_t hmax;
  };
  // The traffic setting of 10 adds 256 clocks per step at super speed: 1840 + 2560 = 4400. At the
  // lower speed each step counts three times and a part for the depth is added, 72 at 16 bits and
  // 36 at 8, giving 27952 and 18736.
  for (const Case& c : {Case{0, 16, 1840 + 256 * (3 * 10 + 72)}, Case{0, 8, 1840 + 256 * (3 * 10 + 36)},
                        Case{1, 16, 1840 + 256 * 10}}) {
    SequencedRig rig("WALNUTC");
    rig.cam->streammode = 1;
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    // Speed and depth are set after InitChipRegs, so SetChipUSBTraffic is the call that has to
    // take them into account.
    rig.cam->is_superspeed = c.superspeed;
    rig.cam->cambits = c.bits;
    ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 10), 0);
    EXPECT_EQ(rig.cam->hmax, c.hmax) << int(c.superspeed) << " " << c.bits;
    // Joins the four bytes again, highest first: 27952 is 0x6D30, so 0x6D is in register 28 and
    // 0x30 in 29.
    EXPECT_EQ(rig.last_fpga(26) << 24 | rig.last_fpga(27) << 16 | rig.last_fpga(28) << 8 | rig.last_fpga(29),
              static_cast<int32_t>(c.hmax));
  }
}

TEST(SequencedWire, MimosaBinsScaleTheAreas) {
  SequencedRig rig("MIMOSAC");
  // The areas are expected in binned pixels: a width of 3690 covers 7380 sensor columns, and a
  // height of 2454 covers 4908 rows.
  ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
  EXPECT_EQ(rig.cam->overScanStartX, 174u);
  EXPECT_EQ(rig.cam->overScanStartY, 3u);
  EXPECT_EQ(rig.cam->onlySizeX, 3690u);
  EXPECT_EQ(rig.cam->onlySizeY, 2454u);
}

TEST(SequencedWire, AcaciaSingleModeGainIsTheSensorsColourGains) {
  SequencedRig rig("ACACIAC");
  rig.cam->streammode = 0;
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 100), 0);
  // Registers 52 and 56 are the two low bytes that the green gain writes; 50 and 54 take the same
  // value, so one gain setting reaches all four.
  for (uint16_t reg : {50, 52, 56, 54}) {
    // sent() returns a new vector on each call, so both iterators must come from this one copy.
    const std::vector<Out> s = rig.sent(kSensor);
    EXPECT_NE(std::find(s.begin(), s.end(), sensor(129, reg, 100)), s.end()) << reg;
  }
  EXPECT_EQ(rig.last_fpga(18), 1);
  EXPECT_EQ(rig.last_fpga(19), -1) << "ACACIA sets only the digital gain";
  EXPECT_EQ(rig.cam->camgain.load(), 100.0);
  EXPECT_EQ(rig.cam->camred2green.load(), 100.0);

  rig.clear();
  rig.cam->streammode = 1;
  // In the stream the same setter leaves the sensor alone and puts the gain in FPGA register 18,
  // which single mode holds at 1.
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 30), 0);
  EXPECT_TRUE(rig.sent(kSensor).empty());
  EXPECT_EQ(rig.last_fpga(18), 30);
}

TEST(SequencedWire, ABinnedRequestBeyondTheSensorIsRefusedWithNothingChanged) {
  SequencedRig rig("ACACIAC");
  rig.cam->streammode = 0;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
  // The largest window that 2x2 binning allows: 2484 by 1689 covers 4968 by 3378 sensor pixels. It
  // must be accepted, so that the refusals below mark the exact limit.
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 2484, 1689), 0);
  const uint32_t camx = rig.cam->camx, roi = rig.cam->roixsize, lines = rig.cam->chipoutputsizey;
  rig.clear();
  // Each request is one binned pixel too large in one way: by its width, by its start plus width
  // (1 + 2484), and by its height, where the width of 2000 fits.
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 2485, 1000), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 1, 0, 2484, 1000), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 2000, 1690), static_cast<int32_t>(ZORVEX_ERROR));
  // Refusal has to come before the first write and the first field change, so the camera and the
  // fields still describe the window accepted above.
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.cam->camx, camx);
  EXPECT_EQ(rig.cam->roixsize, roi);
  EXPECT_EQ(rig.cam->chipoutputsizey, lines);
}

}  // namespace
