// What each old CCD model sends its simulated camera, kept as golden request traces
// (tests/support/golden_trace.h): scan, open and init, an exposure of 2500 us, then for every bin
// mode and the focus strip the register packet of a single frame, and a cancel with readout. Each
// frame is the image the camera's readout carried, at the size the camera reports.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/ccd_cameras.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

struct GoldenCase {
  const char* model;
  std::vector<uint32_t> bins;
  bool strip = true;
  // False: a camera that reads out no register packet; the frame's size is checked here and its
  // pixels by the model's own test.
  bool readout_image = true;
  // A whole-image window in each bin mode and the frame checked against the readout's image.
  // Without (JADE and MICAAD: no window, 8-bit frames of their own form) the frame is only
  // delivered here; its own test checks its pixels.
  bool windowed = true;
};

class CcdGolden : public zv::test::ClockTest, public ::testing::WithParamInterface<GoldenCase> {
 protected:
  // Found by a scan, opened and initialised through the exports.
  void SetUp() override {
    set_scale(10);
    rig_ = std::make_unique<zv::test::ScanRig>();
    device_ = rig_->plug(zv::sim::make_ccd_camera(GetParam().model));
    handle_ = zv::test::open_only_camera(ScanZORVEXInside);
  }
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    rig_.reset();
    ClockTest::TearDown();
  }
  zv::sim::CcdProtocolModel& camera_model() { return static_cast<zv::sim::CcdProtocolModel&>(*device_->model()); }

  // One single frame through the exports: its size is the region's, and its pixels are the
  // region of the image the readout carried.
  void ExpectFrameOfTheReadout(const std::string& what, bool readout_image) {
    const ZORBASE& cam = *cydev[0].camera;
    zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << what << " " << begun;
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS) << what;
    EXPECT_EQ(w, cam.roixsize) << what;
    EXPECT_EQ(h, cam.roiysize) << what;
    EXPECT_EQ(bpp, cam.cambits) << what;
    if (!readout_image) return;
    const auto [image_w, image_h] = camera_model().last_readout_size();
    ASSERT_LE(uint64_t{cam.roixstart} + w, image_w) << what;
    ASSERT_LE(uint64_t{cam.roiystart} + h, image_h) << what;
    // One comparison of the whole frame: a check per pixel costs more than the frame's read.
    const std::vector<uint8_t> expected =
        zv::test::expected_region(camera_model(), cam.roixstart, cam.roiystart, w, h, 16);
    ASSERT_LE(expected.size(), frame.size()) << what;
    EXPECT_EQ(zv::test::first_difference(expected, std::span(frame.data(), expected.size())), "equal") << what;
  }

  void ExpectFrameDelivered(const std::string& what) {
    zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS) << what;
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS) << what;
    EXPECT_NE(uint64_t{w} * h, 0u) << what;
  }

  std::string trace() const {
    std::vector<zv::sim::TraceEntry> entries;
    for (const zv::sim::TraceEntry& e : device_->trace().entries())
      if (e.kind == zv::sim::TraceEntry::Kind::Control || e.kind == zv::sim::TraceEntry::Kind::PipeOut)
        entries.push_back(e);
    return zv::test::golden_lines(entries);
  }

  std::unique_ptr<zv::test::ScanRig> rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

TEST_P(CcdGolden, EveryBinModeAndTheStripSendTheirRegisterPacketAndDeliverTheirImage) {
  const GoldenCase& c = GetParam();
  ASSERT_NE(handle_, 0u);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2500), ZORVEX_SUCCESS);
  const ZORBASE& cam = *cydev[0].camera;
  for (uint32_t bin : c.bins) {
    ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS) << bin;
    if (!c.windowed) {
      ExpectFrameDelivered("bin " + std::to_string(bin));
      continue;
    }
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, cam.camx, cam.camy), ZORVEX_SUCCESS) << bin;
    ExpectFrameOfTheReadout("bin " + std::to_string(bin), c.readout_image);
  }
  if (c.strip) {
    SetZORVEXFocusSetting(handle_, 0, 300);  // HAZELPRO's and HAZEL's answer an error, strip set
    ExpectFrameOfTheReadout("strip", c.readout_image);
  }
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  zv::test::expect_golden_trace(
      std::string("ccd/") + c.model + ".trace",
      "scan, open, init, an exposure of 2500 us, a whole-image single frame in each bin mode, "
      "a single frame of the focus strip at row 300 where the model has one, cancel with "
      "readout, close",
      trace());
}

const std::vector<uint32_t> kThreeModes{1, 2, 4};
const std::vector<uint32_t> kFourModes{1, 2, 3, 4};

const GoldenCase kCases[] = {
    {"OSIER", kThreeModes},  {"PEAR", kThreeModes},     {"HAZELL", kThreeModes},  {"JUNIPER", kThreeModes},
    {"LARCH", kThreeModes},  {"HAZELPRO", kThreeModes}, {"PECAN", kThreeModes},   {"VIEWBALSAP", kThreeModes, false},
    {"GINKGO", kThreeModes}, {"BALSAPRO", kThreeModes}, {"ELDER", {1, 2}, false}, {"HAZEL", kThreeModes},
    {"DAMSON", {1}, true, false}, {"VIEWALDERH", {1}, true, false},
    {"HOLLYS", kFourModes},  {"KAPOK", kFourModes},     {"MAPLE", kFourModes},    {"HOLLYT", kFourModes},
    {"MYRTLE", kFourModes},
    {"COREGYPSUM", kThreeModes, false}, {"PLUM", kThreeModes, false}, {"TEAKA", kThreeModes, false},
    {"KYANITEA", kThreeModes, false},   {"POPLAR", kThreeModes},       {"LAZULIA", kThreeModes, false},
    {"QUINCE", kThreeModes, false},     {"TAMARACKA", kThreeModes, false}, {"IOLITEA", kThreeModes, false},
    // BERYLA's modes read more lines than its sensor has, so no whole-mode window is taken: its strip.
    {"BERYLA", {}},
    {"JADE", {1, 4}, false, true, false}, {"MICAAD", {1, 4}, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Models, CcdGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.model);
                         });

}  // namespace
