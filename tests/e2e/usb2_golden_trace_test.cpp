// What each register-9 USB2 model sends its simulated camera, kept as golden request traces
// (tests/support/golden_trace.h): scan, open and init, gains at the table edges and beyond the
// range, white balance, the exposure regimes with the firmware timer, speed and depth, a window
// and a single frame, bins, a cancel and the same window again, a guide pulse, close. A second
// trace per model shows init stopping at a failing request of its depth step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb2_cmos_model.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "support/log_capture.h"
#include "sdk/library_lifecycle.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

struct GoldenCase {
  const char* model;
  // The model's own settings between init and the single frame.
  std::function<void(uint64_t)> settings;
  // The request whose failure stops init at the depth step (WREN's depth step answers with the
  // settings it sends again, so its second speed request fails there).
  uint8_t failing_request = 0xCD;
  uint32_t failing_skip = 0;
  // The programming step that failing request stops; null: no request of init can stop it (the
  // setters only fill a table), and the model has no second trace.
  const char* stop_step = "SetChipBitsMode";
};

class Usb2Golden : public zv::test::ClockTest, public ::testing::WithParamInterface<GoldenCase> {
 protected:
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    rig_.reset();
    ClockTest::TearDown();
  }
  void Open(const char* model) {
    // Fast enough for the sleeps of the setters, slow enough that a sanitizer build reads a
    // full FINCH_C frame well inside the single frame's 60 s.
    set_scale(10);
    rig_ = std::make_unique<zv::test::ScanRig>();
    device_ = rig_->plug(zv::sim::make_usb2_camera(model));
    ASSERT_EQ(ScanZORVEXInside(), 1u);
    char id[64] = {};
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
  }
  std::string trace() const {
    std::vector<zv::sim::TraceEntry> entries;
    for (const zv::sim::TraceEntry& e : device_->trace().entries())
      if (e.kind == zv::sim::TraceEntry::Kind::Control) entries.push_back(e);
    return zv::test::golden_lines(entries);
  }

  std::unique_ptr<zv::test::ScanRig> rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

TEST_P(Usb2Golden, InitSettingsExposureRegimesWindowFrameBinsCancelAndGuide) {
  const GoldenCase& c = GetParam();
  Open(c.model);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  c.settings(handle_);
  for (double us : {1e6, 3e6, 60e6, 10.0, 20000.0})
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 32, 16, 320, 240), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  const uint32_t begun = ExpZORVEXSingleFrame(handle_);
  ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 3, 3), ZORVEX_SUCCESS);
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 32, 16, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(ControlZORVEXGuide(handle_, 1, 20), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  zv::test::expect_golden_trace(std::string("usb2/") + c.model + ".trace",
                                "scan, open, init, the model's settings, exposures of 1 s, 3 s, 60 s, 10 us and 20 ms, "
                                "a 320 x 240 window and a single frame, bins 3 x 3, cancel, the same window, a guide "
                                "pulse, close",
                                trace());
}

TEST_P(Usb2Golden, InitStopsAtTheDepthStep) {
  const GoldenCase& c = GetParam();
  if (c.stop_step == nullptr) GTEST_SKIP() << "init sends nothing that can fail";
  Open(c.model);
  device_->add_fault(zv::sim::RequestFault{.request = c.failing_request, .skip = c.failing_skip});
  zv::test::LogCapture log;
  InitZORVEX(handle_);  // answers success whatever the camera's programming gave
  EXPECT_TRUE(log.contains(std::string("ZORVEX|WRENBASE|InitChipRegs|InitChipRegs ") + c.stop_step + " error"));
  EXPECT_FALSE(log.contains("InitChipRegs SetChipGain error"));
  CloseZORVEX(handle_);
  handle_ = 0;
  zv::test::expect_golden_trace(std::string("usb2/") + c.model + ".init_stop.trace",
                                "scan, open, init stopping at a failing request of its depth step", trace());
}

void gains(uint64_t h, std::initializer_list<double> values) {
  for (double g : values) ASSERT_EQ(SetZORVEXParam(h, CONTROL_GAIN, g), ZORVEX_SUCCESS);
}

const GoldenCase kCases[] = {
    {"WREN",
     [](uint64_t h) {
       gains(h, {0, 50, 100, 100, 250});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 0), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_ROWNOISE, 1), ZORVEX_SUCCESS);
     },
     0xC8, 1},
    {"SISKIN_C",
     [](uint64_t h) {
       gains(h, {10, 15, 21});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 0), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBBLUE, 150), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXBitsMode(h, 16), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 2), ZORVEX_SUCCESS);
     }},
    {"SISKIN_M",
     [](uint64_t h) {
       gains(h, {36, 37, 37, 66, 90});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 10), ZORVEX_SUCCESS);
     }},
    {"FINCH_C",
     [](uint64_t h) {
       gains(h, {10});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 50), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXStreamMode(h, 1), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXResolution(h, 10, 20, 101, 99), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXStreamMode(h, 0), ZORVEX_SUCCESS);
     }},
    {"LARK_M",
     [](uint64_t h) {
       gains(h, {0, 2.5, 8, 28, 29, 40});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_OFFSET, 30), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_GUIDEMODE, 0), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXBitsMode(h, 16), ZORVEX_SUCCESS);
     },
     0xCD, 0, nullptr},
    {"LARK_C",
     [](uint64_t h) {
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 127), ZORVEX_SUCCESS);
       gains(h, {22, 5, 2.5});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 10), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 1), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXResolution(h, 1000, 0, 200, 100), ZORVEX_SUCCESS);
     },
     0xCD, 0, nullptr},
    // The traffic setter's immediate line-length write follows the 301 writes of the sensor program.
    {"POLARWISP",
     [](uint64_t h) {
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 2), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 50), ZORVEX_SUCCESS);
       gains(h, {50, 100});
     },
     0xBB, 301, "SetChipUSBTraffic"},
    {"EGRET",
     [](uint64_t h) {
       gains(h, {50, 10, 0, 250});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 0), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBBLUE, 150), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 10), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 2), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXResolution(h, 0, 0, 1000, 700), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXBitsMode(h, 16), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXResolution(h, 1000, 0, 200, 100), ZORVEX_SUCCESS);
     }},
    // The depth step answers with its window's result alone: init stops at the line length the
    // traffic step writes, after the speed, two processor setups and the full window (131 writes).
    {"MARTIN_C",
     [](uint64_t h) {
       gains(h, {0, 50, 100, 150});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 39), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBBLUE, 40), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_OFFSET, 10), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 10), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 2), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXBitsMode(h, 16), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXResolution(h, 40, 16, 640, 480), ZORVEX_SUCCESS);
     },
     0xBB, 131, "SetChipUSBTraffic"},
    {"TERNDAMSONS_M",
     [](uint64_t h) {
       gains(h, {0, 2.5, 8, 100, 150});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_SPEED, 1), ZORVEX_SUCCESS);
     },
     0xCD, 0, nullptr},
    {"TERNDAMSONS_C",
     [](uint64_t h) {
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBRED, 200), ZORVEX_SUCCESS);
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_WBBLUE, 50), ZORVEX_SUCCESS);
       gains(h, {0, 50, 100});
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_USBTRAFFIC, 10), ZORVEX_SUCCESS);
     },
     0xCD, 0, nullptr},
    {"TERNDAMSONF_M",
     [](uint64_t h) {
       ASSERT_EQ(SetZORVEXParam(h, CONTROL_OFFSET, 30), ZORVEX_SUCCESS);
       gains(h, {1, 29, 40});
       ASSERT_EQ(SetZORVEXBitsMode(h, 16), ZORVEX_SUCCESS);
       char slot[] = "3";
       ASSERT_EQ(SendOrder2ZORVEXCFW(h, slot, 1), ZORVEX_SUCCESS);
     },
     0xCD, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Models, Usb2Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.model); });

}  // namespace
