// Sequences of calls the USB3 families must survive, through the exports against their simulated
// cameras: depth and window changes beside a running stream reader, live view after a single
// frame and single frames in stream mode (the FPGA in the mode each needs), the USB traffic far
// beyond its range, the DDR switch of single frames and the overscan area after start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "camera/window.h"
#include "e2e/sequenced_api_rig.h"
#include "sim/sequenced_camera.h"
#include "sim/usb3_camera_model.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using std::chrono::seconds;

// FPGA registers as the camera's firmware numbers them.
constexpr uint8_t kFpgaDdr = 30, kFpgaSingleMode = 36;

std::string Usb3ModelName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

class Usb3Sequences : public zv::test::SequencedApiRig {
 protected:
  // The USB3 part of whichever simulated camera is plugged.
  zv::sim::Usb3CameraModel& Usb3() const {
    if (auto* sequenced = dynamic_cast<zv::sim::SequencedCamera*>(device_->model())) return sequenced->usb3();
    return sensor().usb3();
  }
  uint32_t FpgaLineLength() const { return Usb3().fpga().quantity({26, 27, 28, 29}); }

  // The next live frame, waited for far beyond a frame time but well inside the frame API's own
  // one-minute budget.
  uint32_t LiveFrame() {
    uint32_t r = ZORVEX_ERROR;
    zv::test::wait_until(
        [&] { return (r = GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data())) == 0; },
        seconds(20));
    return r;
  }

  // The frame just delivered has this size and depth.
  void ExpectFrame(uint32_t w, uint32_t h, uint32_t bpp) const {
    EXPECT_EQ(w_, w);
    EXPECT_EQ(h_, h);
    EXPECT_EQ(bpp_, bpp);
  }

  // A 320 x 200 window at 16 bits.
  void SetWindowAt16Bits() {
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 200), ZORVEX_SUCCESS);
  }

  // A frame of that window, one after the depth went to 8, one after the window shrank: each in
  // the format asked. `next` takes the next frame.
  void ExpectFramesAcrossDepthAndWindow(const std::function<uint32_t()>& next) {
    ASSERT_EQ(next(), ZORVEX_SUCCESS) << "no first frame";
    ExpectFrame(320, 200, 16);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    ASSERT_EQ(next(), ZORVEX_SUCCESS) << "no frame after the depth change";
    ExpectFrame(320, 200, 8);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 160, 96), ZORVEX_SUCCESS);
    ASSERT_EQ(next(), ZORVEX_SUCCESS) << "no frame after the window change";
    ExpectFrame(160, 96, 8);
  }

  // Opens the model in `mode` (chosen before the start-up, which builds the geometry for it).
  void OpenIn(const std::string& model, uint8_t mode) {
    ASSERT_NO_FATAL_FAILURE(Open(model, /*super_speed=*/true, /*init=*/false));
    ASSERT_EQ(SetZORVEXStreamMode(handle_, mode), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  }
};

// ---- the stream reader follows the output's format ----

class ReaderFollowsTheOutput : public Usb3Sequences, public ::testing::WithParamInterface<const char*> {};

// A depth or window change while live frames come: the next frames come in the new format.
TEST_P(ReaderFollowsTheOutput, DepthAndWindowChangesDuringLive) {
  ASSERT_NO_FATAL_FAILURE(OpenIn(GetParam(), 1));
  ASSERT_NO_FATAL_FAILURE(SetWindowAt16Bits());
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ExpectFramesAcrossDepthAndWindow([this] { return LiveFrame(); });
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, ReaderFollowsTheOutput,
                         ::testing::Values("FICUSC", "KAURIC", "KAURIM", "CATALPAC", "KITEFICUSC", "KITECATALPAM"),
                         Usb3ModelName);

// The models whose single frames come from the stream too (CATALPA-cool reads them out of the DDR).
class ReaderFollowsTheOutputBetweenSingles : public Usb3Sequences, public ::testing::WithParamInterface<const char*> {};

// Between two single frames, in either mode: the depth changed, then the window.
TEST_P(ReaderFollowsTheOutputBetweenSingles, DepthAndWindowChanges) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "single-frame mode" : "stream mode");
    ASSERT_NO_FATAL_FAILURE(OpenIn(GetParam(), mode));
    ASSERT_NO_FATAL_FAILURE(SetWindowAt16Bits());
    ExpectFramesAcrossDepthAndWindow([this] { return Single(); });
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ReaderFollowsTheOutputBetweenSingles,
                         ::testing::Values("FICUSC", "KAURIC", "KAURIM", "KITEFICUSC", "KITECATALPAM"), Usb3ModelName);

// ---- the FPGA in the mode the frames need ----

class FpgaModeFollowsTheFrames : public Usb3Sequences, public ::testing::WithParamInterface<const char*> {
 protected:
  // A single frame in `single_mode`, live frames in `live_mode`, a single frame again: each in the
  // window's size. The modes are switched as an application does, without a new start-up.
  void ExpectSingleLiveSingle(uint32_t w, uint32_t h, uint8_t single_mode, uint8_t live_mode) {
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, w, h), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
    ASSERT_EQ(Single(), ZORVEX_SUCCESS) << "no single frame";
    ExpectFrame(w, h, 16);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, live_mode), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(LiveFrame(), ZORVEX_SUCCESS) << "no live frame after the single frame";
      ExpectFrame(w, h, 16);
    }
    EXPECT_EQ(Usb3().fpga().value(kFpgaSingleMode), 0) << "live frames with the FPGA in single mode";
    ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, single_mode), ZORVEX_SUCCESS);
    ASSERT_EQ(Single(), ZORVEX_SUCCESS) << "no single frame after live view";
    ExpectFrame(w, h, 16);
  }
};

// The sequenced models in stream mode: single frames out of the DDR memory, live frames streamed.
TEST_P(FpgaModeFollowsTheFrames, StreamModeSingleThenLiveThenSingle) {
  ASSERT_NO_FATAL_FAILURE(OpenIn(GetParam(), 1));
  ExpectSingleLiveSingle(320, 96, 1, 1);
}

INSTANTIATE_TEST_SUITE_P(Sequenced, FpgaModeFollowsTheFrames,
                         ::testing::Values("ACACIAC", "MIMOSAC", "WALNUTC", "HEMLOCKC", "BAOBABC"), Usb3ModelName);

// HEMLOCKC and BAOBABC program a single frame with the exposure setting: single-frame mode's
// single frames on either side of live view in stream mode.
class FpgaModeAcrossModeSwitches : public FpgaModeFollowsTheFrames {};

TEST_P(FpgaModeAcrossModeSwitches, SingleFrameModeSingleThenStreamModeLiveThenSingle) {
  ASSERT_NO_FATAL_FAILURE(OpenIn(GetParam(), 0));
  ExpectSingleLiveSingle(320, 96, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Sequenced, FpgaModeAcrossModeSwitches, ::testing::Values("HEMLOCKC", "BAOBABC"),
                         Usb3ModelName);

// CATALPA-cool in single-frame mode: single frames out of the DDR memory, live frames streamed.
class CatalpaFpgaMode : public FpgaModeFollowsTheFrames {};

TEST_P(CatalpaFpgaMode, SingleFrameModeSingleThenLiveThenSingle) {
  ASSERT_NO_FATAL_FAILURE(OpenIn(GetParam(), 0));
  ExpectSingleLiveSingle(320, 200, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(DdrCooled, CatalpaFpgaMode, ::testing::Values("CATALPAC", "CATALPAM"), Usb3ModelName);

// ---- the USB traffic held to its range ----

struct TrafficCase {
  const char* model;
  bool super_speed;
};
void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.model << (c.super_speed ? " USB3" : " USB2"); }

class TrafficWithinItsRange : public Usb3Sequences, public ::testing::WithParamInterface<TrafficCase> {};

// A traffic far beyond the control's maximum programs the line of the maximum, the longest, and
// reads back as the maximum.
TEST_P(TrafficWithinItsRange, FarBeyondItsMaximumProgramsTheLongestLine) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().model, GetParam().super_speed, /*init=*/false));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  double min = 0, max = 0, step = 0;
  ASSERT_EQ(GetZORVEXParamMinMaxStep(handle_, CONTROL_USBTRAFFIC, &min, &max, &step), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, 0), ZORVEX_SUCCESS);
  const uint32_t shortest = FpgaLineLength();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, max), ZORVEX_SUCCESS);
  const uint32_t longest = FpgaLineLength();
  ASSERT_GT(longest, shortest);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, 16777216), ZORVEX_SUCCESS);
  EXPECT_EQ(FpgaLineLength(), longest);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_USBTRAFFIC), max);
}

INSTANTIATE_TEST_SUITE_P(Sequenced, TrafficWithinItsRange,
                         ::testing::Values(TrafficCase{"ACACIAC", true}, TrafficCase{"ACACIAC", false},
                                           TrafficCase{"MIMOSAC", true}, TrafficCase{"MIMOSAC", false},
                                           TrafficCase{"HEMLOCKC", true}, TrafficCase{"BAOBABC", false},
                                           TrafficCase{"WALNUTC", true}),
                         [](const auto& info) {
                           return std::string(info.param.model) + (info.param.super_speed ? "_USB3" : "_USB2");
                         });

// ---- the DDR switch of the DDR-cooled models ----

struct DdrSwitchCase {
  const char* model;
  uint8_t mode;      // stream mode
  double ddr;        // CONTROL_DDR as the application sets it
  uint8_t fpga_ddr;  // what the next exposure setting writes to FPGA_DDR
};
void PrintTo(const DdrSwitchCase& c, std::ostream* os) {
  *os << c.model << " mode " << int{c.mode} << " DDR " << c.ddr;
}

class DdrCoolDdrSwitch : public Usb3Sequences, public ::testing::WithParamInterface<DdrSwitchCase> {};

// CATALPA-cool buffers its single frames in the DDR whatever the control says; in stream mode,
// and on its sisters, the control decides.
TEST_P(DdrCoolDdrSwitch, TheExposureSettingWritesTheSwitchTheModeNeeds) {
  const DdrSwitchCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, c.mode), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_DDR, c.ddr), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 30000), ZORVEX_SUCCESS);
  EXPECT_EQ(Usb3().fpga().value(kFpgaDdr), c.fpga_ddr);
}

INSTANTIATE_TEST_SUITE_P(DdrCooled, DdrCoolDdrSwitch,
                         ::testing::Values(DdrSwitchCase{"CATALPAC", 0, 0, 1}, DdrSwitchCase{"CATALPAM", 0, 0, 1},
                                           DdrSwitchCase{"CATALPAC", 0, 1, 1}, DdrSwitchCase{"CATALPAC", 1, 0, 0},
                                           DdrSwitchCase{"CATALPAC", 1, 1, 1}, DdrSwitchCase{"FICUSC", 0, 0, 0},
                                           DdrSwitchCase{"KAURIM", 0, 1, 1}),
                         [](const auto& info) {
                           const DdrSwitchCase& c = info.param;
                           return std::string(c.model) + (c.mode == 0 ? "_SingleFrameMode" : "_StreamMode") +
                                  (c.ddr == 0 ? "_DdrOff" : "_DdrOn");
                         });

// ---- the overscan area after start-up ----

struct OverscanCase {
  const char* model;
  zv::Rect after_start_up, bins_1, bins_2;
};
void PrintTo(const OverscanCase& c, std::ostream* os) { *os << c.model; }

class OverscanArea : public Usb3Sequences, public ::testing::WithParamInterface<OverscanCase> {
 protected:
  zv::Rect Overscan() const {
    zv::Rect r;
    EXPECT_EQ(GetZORVEXOverScanArea(handle_, &r.x, &r.y, &r.width, &r.height), ZORVEX_SUCCESS);
    return r;
  }
};

// HEMLOCKC and BAOBABC set their overscan area with the bin mode only: after start-up it is the
// one they were made with; MIMOSAC's start-up sets it too.
TEST_P(OverscanArea, FromTheStartUpOrTheBinMode) {
  const OverscanCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  EXPECT_EQ(Overscan(), c.after_start_up);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(Overscan(), c.bins_1);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  EXPECT_EQ(Overscan(), c.bins_2);
}

INSTANTIATE_TEST_SUITE_P(Sequenced, OverscanArea,
                         ::testing::Values(OverscanCase{"HEMLOCKC", {}, {8, 40, 36, 4000}, {4, 20, 18, 2000}},
                                           OverscanCase{"BAOBABC", {}, {4974, 62, 20, 3280}, {2487, 31, 10, 1640}},
                                           OverscanCase{
                                               "MIMOSAC", {348, 6, 3000, 20}, {348, 6, 3000, 20}, {174, 3, 1500, 10}}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
