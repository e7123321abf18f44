// KITEDOGWOODBASE's settings against the simulated camera: the order and the economy of
// UpdateParameters, the timing the sensor is given, the live window, refusals that change
// nothing, the DDR level read, and the models' capabilities.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "camera/camera_registry.h"
#include "e2e/dogwood_rig.h"
#include "zorvex.h"

namespace {

using zv::test::DogwoodCamera;
using zv::test::fpga;
using zv::test::sensor;
using zv::test::Wire;

// The registers a run of writes went to, in order: the request and the register.
std::vector<std::pair<uint8_t, uint16_t>> registers(const std::vector<Wire>& writes) {
  // Values are dropped, so a comparison pins which registers are written and in what order,
  // repeats included.
  std::vector<std::pair<uint8_t, uint16_t>> out;
  for (const Wire& w : writes) out.emplace_back(w.request, w.index);
  return out;
}

std::vector<std::pair<uint8_t, uint16_t>> fpga_regs(std::initializer_list<uint16_t> regs) {
  std::vector<std::pair<uint8_t, uint16_t>> out;
  for (uint16_t r : regs) out.emplace_back(0xB9, r);
  return out;
}
std::vector<std::pair<uint8_t, uint16_t>> sensor_regs(std::initializer_list<uint16_t> regs) {
  std::vector<std::pair<uint8_t, uint16_t>> out;
  for (uint16_t r : regs) out.emplace_back(0xB8, r);
  return out;
}
// Keeps the order of the parts, so a whole update can be written down as its FPGA and sensor runs
// in sequence.
std::vector<std::pair<uint8_t, uint16_t>> concat(std::initializer_list<std::vector<std::pair<uint8_t, uint16_t>>> parts) {
  std::vector<std::pair<uint8_t, uint16_t>> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class DogwoodSettings : public DogwoodCamera {
 protected:
  // Opening and the depth setter have already sent settings to the camera, so each test starts
  // from a camera with a history, not from a blank one.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open("DOGWOODC"));
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  }
  // The mark is taken just before the update, so writes a setter made earlier are not in the
  // result.
  std::vector<Wire> Update() {
    const size_t from = mark();
    camera().UpdateParameters(handle_);
    return writes_since(from);
  }
};

TEST_F(DogwoodSettings, TheFirstUpdateSendsEverythingInOrderThenOnlyTheGeometry) {
  KITEDOGWOODBASE& c = camera();
  // Forgets what opening has already sent; without it the update would skip the settings that have
  // not changed and the full list below would not appear.
  c.ResetParameters();
  ASSERT_EQ(c.SetChipResolution(handle_, 0, 0, 5544, 3684), 0);
  const auto first = Update();
  // Kept apart because these five registers are also the whole of each later update: they are sent
  // whether or not the window has changed.
  const auto geometry = concat({fpga_regs({2}), sensor_regs({4, 5, 6, 7})});
  EXPECT_EQ(registers(first),
            concat({fpga_regs({30, 11, 37, 38, 36, 40}),          // DDR, clock, frames and single mode
                    fpga_regs({35, 22, 23, 24, 25, 35}),          // vmax, shorter than the shadow
                    fpga_regs({35, 26, 27, 28, 29, 35}),          // hmax, the same
                    fpga_regs({31, 32, 33, 41, 42, 43, 44}),      // DDR frame size, register 41
                    fpga_regs({16, 17, 14, 15, 12, 13, 9, 10, 8}),  // amplifier window and switch
                    sensor_regs({111, 112}), fpga_regs({36}),     // window start
                    sensor_regs({113, 114}), fpga_regs({36}),     // window cut
                    sensor_regs({9, 10, 17, 69, 11, 12, 15, 16}),  // gain, offset, shr, spl
                    geometry}));
  // The 24-bit DDR frame size, top byte first: 5544 x 3684 x 4 / 2048 = 39890.
  EXPECT_EQ(model().usb3().fpga().quantity({31, 32, 33}), 39890u);
  EXPECT_EQ(registers(Update()), geometry) << "outside live only the geometry goes again";
  EXPECT_EQ(registers(Update()), geometry);
}

TEST_F(DogwoodSettings, AGainSetTwiceIsSentOnce) {
  // One mark covers both setters, so a second send would give six writes here instead of three.
  const size_t from = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10), ZORVEX_SUCCESS);
  std::vector<Wire> gain;
  for (const Wire& w : writes_since(from))
    if (w.request == 0xB8 && (w.index == 9 || w.index == 10 || w.index == 17)) gain.push_back(w);
  // Code 1468 = 0x5BC.
  EXPECT_EQ(gain, (std::vector<Wire>{sensor(9, 0xBC), sensor(10, 0x05), sensor(17, 0)}));
}

// Going from 10 s to 50 ms takes the frame from 542304 lines to 3960, which is 0x0F78 and goes out
// top byte first in registers 22 to 25. Register 35 is 0 before those bytes and 1 after them, so
// the capture never runs on a half-written length.
TEST_F(DogwoodSettings, AShorterFrameIsWrittenWithTheCaptureOffAndDropsFrames) {
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10e6), ZORVEX_SUCCESS);
  camera().UpdateParameters(handle_);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000), ZORVEX_SUCCESS);
  // Cleared by hand so that the 1 expected below can only have been set by the update that
  // shortens the frame.
  camera().isexposureupdate = 0;
  std::vector<Wire> vmax;
  for (const Wire& w : Update())
    if (w.request == 0xB9 && (w.index == 35 || (w.index >= 22 && w.index <= 25))) vmax.push_back(w);
  // 3960 lines.
  EXPECT_EQ(vmax, (std::vector<Wire>{fpga(35, 0), fpga(22, 0), fpga(23, 0), fpga(24, 0x0F), fpga(25, 0x78),
                                     fpga(35, 1)}));
  EXPECT_EQ(camera().isexposureupdate.load(), 1);
  // A longer one goes without.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10e6), ZORVEX_SUCCESS);
  // From 3960 lines back up to 542304, so the capture may run on: a 0 in register 35 would mean it
  // was stopped.
  for (const Wire& w : Update()) EXPECT_NE(w, fpga(35, 0));
}

TEST_F(DogwoodSettings, TheSensorIsGivenTheTimingOfTheExposure) {
  struct Case {
    double us;
    uint32_t vmax, shr, ampv_end;
    uint8_t ampv_on;
  };
  // Whole-sensor frames, 922 clocks of 0.02 us a line, 3960 lines a frame.
  for (const Case& c : {Case{50000, 3960, 1249, 0, 0}, Case{10e6, 542304, 5, 542104, 1}}) {
    // A line lasts 922 x 0.02 = 18.44 us. 50 ms is then 2711 whole lines, which fit in the frame,
    // and shr is what remains: 3960 - 2711 = 1249. 10 s is 542299 lines, so the frame grows to
    // hold them and shr stays at 5: 542299 + 5 = 542304.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, c.us), ZORVEX_SUCCESS);
    camera().UpdateParameters(handle_);
    const zv::sim::DogwoodState s = model().state();
    EXPECT_EQ(s.vmax, c.vmax) << c.us;
    EXPECT_EQ(s.shr, c.shr) << c.us;
    EXPECT_EQ(s.hmax, 922u);
    if (c.ampv_on == 0) continue;
    // The amplifier window ends 200 lines before the frame does: 542304 - 200 = 542104. Its four
    // bytes are not in consecutive registers, hence the list, top byte first.
    EXPECT_EQ(model().usb3().fpga().quantity({12, 13, 9, 10}), c.ampv_end);
    EXPECT_EQ(model().usb3().fpga().value(8), c.ampv_on);
  }
}

TEST_F(DogwoodSettings, LiveWindowsCountTheBinsAndRefusalsChangeNothing) {
  KITEDOGWOODBASE& c = camera();
  ASSERT_EQ(c.SetStreamMode(handle_, 1), 0);
  struct Case {
    uint32_t y, ysize, bin;
    int32_t result;
    uint16_t winpv, wincut;
    uint32_t output_y, vmax_ref;
  };
  // The rows run in order on one camera, and the last depends on the one before. At bin 1, 1000
  // lines give 1000 + 18 = 1018 output lines and a vmax_ref 18 above that; wincut is half of what
  // is left of 3710, (3710 - 1018) / 2 = 1346. At bin 2, 1842 lines are 3684 on the sensor and
  // just fit, while 1843 would be 3686: refused, so the values of the third row must still stand.
  for (const Case& k : {Case{100, 1000, 1, 0, 100, 1346, 1018, 1036}, Case{2500, 1000, 1, 0, 2378, 1346, 1018, 1036},
                        Case{0, 1842, 2, 0, 0, 4, 3702, 3720}, Case{0, 1843, 2, -1, 0, 4, 3702, 3720}}) {
    // Set before the window, because its position and size are given in binned pixels and are
    // multiplied by these.
    c.camxbin = c.camybin = k.bin;
    EXPECT_EQ(c.SetChipResolution(handle_, 0, k.y, 100, k.ysize), k.result) << k.y << " " << k.ysize;
    EXPECT_EQ(c.winpv.get(), k.winpv) << k.y << " " << k.ysize;
    EXPECT_EQ(c.wincut.get(), k.wincut);
    EXPECT_EQ(c.chipoutputsizey, k.output_y);
    EXPECT_EQ(c.vmax_ref, k.vmax_ref);
  }
  // Wider than the sensor at bin 2: refused, the last window kept.
  EXPECT_EQ(c.SetChipResolution(handle_, 0, 0, 2773, 100), -1);
  // In sensor pixels: the last accepted width, 100 at bin 2. The refused 2773 would have been
  // 5546, two more than the sensor's 5544.
  EXPECT_EQ(c.roixsize, 200u);
}

TEST_F(DogwoodSettings, TheDdrLevelReadLeavesTheDdrSwitch) {
  KITEDOGWOODBASE& c = camera();
  // Single mode: the switch, without a request.
  size_t from = mark();
  // The mark counts every trace entry, reads too, so an unchanged one proves that the answer came
  // without any transfer.
  EXPECT_EQ(c.GetDDR(handle_), 1.0);
  EXPECT_EQ(mark(), from);
  // Stream mode: the level, and the next update does not touch FPGA_DDR.
  ASSERT_EQ(c.SetStreamMode(handle_, 1), 0);
  // Sends what the change to stream mode left pending, so that the update at the end has only the
  // effect of the level read to show.
  camera().UpdateParameters(handle_);
  from = mark();
  EXPECT_EQ(c.GetDDR(handle_), static_cast<double>(c.ddrbuffercap.load()));
  EXPECT_FALSE(device_->trace().controls(0xBC).empty());
  // The level belongs in ddrbuffercap alone. Stored in ddrvalue, it would look like a changed
  // switch and the next update would write it to register 30.
  EXPECT_EQ(c.ddrvalue, 1);
  for (const Wire& w : Update()) EXPECT_NE(w.index, 30) << w;
}

TEST_F(DogwoodSettings, TwelveBitsIsTakenAsEight) {
  // The call succeeds with a depth it does not keep: a caller that asks for 12 has to expect 8-bit
  // frames.
  ASSERT_EQ(camera().SetChipBitsMode(handle_, 12), 0);
  EXPECT_EQ(camera().cambits, 8u);
  EXPECT_EQ(camera().chipoutputbits, 8u);
  ASSERT_EQ(camera().SetChipBitsMode(handle_, 16), 0);
  // The two depths part here: 16 bits are asked for, but the chip's output is set to 12.
  EXPECT_EQ(camera().chipoutputbits, 12u);
  EXPECT_EQ(model().usb3().fpga().value(11), 2) << "the slow readout clock";
}

// Needs no simulated camera: the objects come straight from the registry and are asked before
// anything is opened.
TEST(DogwoodModels, CapabilitiesDifferInTheBayerPatternAndTheColourBuffer) {
  struct Case {
    const char* model;
    int32_t bayer, colour_buffer;
  };
  // A model answers -1 for what it lacks. For the Bayer pattern the answer is a value and not a
  // yes, hence 4 beside the 0 of the other capabilities.
  for (const Case& c : {Case{"DOGWOOD", -1, -1}, Case{"DOGWOODC", 4, 0}}) {
    const zv::CameraConstructor make = zv::RegisteredCameraClass(c.model);
    ASSERT_NE(make, nullptr) << c.model;
    // The constructor function hands over a raw pointer, so the test has to own the object.
    std::unique_ptr<ZORBASE> camera(make());
    EXPECT_EQ(camera->IsChipHasFunction(CAM_BAYERPATTERN), c.bayer) << c.model;
    EXPECT_EQ(camera->IsChipHasFunction(CAM_COLORBUFFER), c.colour_buffer) << c.model;
    EXPECT_EQ(camera->IsChipHasFunction(CONTROL_SPEED), -1) << c.model;
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_DDR, CONTROL_AMPV, CAM_BIN2X2MODE, CAM_SINGLEFRAME, CAM_LIVEFRAME})
      EXPECT_EQ(camera->IsChipHasFunction(id), 0) << c.model << " " << id;
    double min = 0, max = 0, step = 0;
    // The range has to be there on a fresh object too, with no handle and no settings sent.
    ASSERT_EQ(camera->GetControlMinMaxStepValue(CONTROL_GAIN, &min, &max, &step), 0);
    EXPECT_EQ(max, 54.0);
  }
}

}  // namespace
