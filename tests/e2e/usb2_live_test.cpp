// USB2 live frames through the exports: automatic exposure and white balance reaching the
// sensor, the GPS rows kept raw in a 12-bit frame, live starts that leave the gain alone, and
// exposure and gain kept over a window or depth change that reloads the sensor's setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/usb2_rig.h"
#include "zorvex.h"

namespace {

using zv::test::Usb2Camera;
using zv::test::Usb2Frame;

class Usb2Live : public Usb2Camera {};

TEST_F(Usb2Live, AutomaticExposureAndWhiteBalanceStepTheSensorAt8Bits) {
  Open("SISKIN_C");
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), 0u);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  const double exposure = GetZORVEXParam(handle_, CONTROL_EXPOSETIME);
  const uint16_t rows = model().register_value(0x09);
  const size_t red = model().register_writes_of(0x2D).size();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOEXPOSURE, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOWB, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  for (int i = 0; i < 12; ++i) {
    const Usb2Frame f = Live();
    ASSERT_EQ(f.result, ZORVEX_SUCCESS) << i;
    EXPECT_EQ(f.w, 320u);
    EXPECT_EQ(f.h, 240u);
    EXPECT_EQ(f.bpp, 8u) << "live frames are not widened";
    EXPECT_EQ(f.channels, 3u);
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_NE(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), exposure);
  EXPECT_NE(model().register_value(0x09), rows) << "exposure steps reached the integration rows";
  EXPECT_GT(model().register_writes_of(0x2D).size(), red) << "white-balance steps reached the colour gains";
}

TEST_F(Usb2Live, TheGpsRowsOfA12BitFrameAreKeptAsTheyCame) {
  Open("SISKIN_M");
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GPS, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  const Usb2Frame f = Live();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  ASSERT_EQ(f.bpp, 16u);
  ASSERT_EQ(f.image_bytes(), 320u * 240 * 2);
  // The first 11 x 320 bytes are the camera's own [v >> 4, v & 0x0F] pairs; the rest is in
  // the library's left-aligned order.
  const auto o = zv::test::usb2_sensor_origin("SISKIN_M");
  const size_t raw = 11 * 320;
  for (uint64_t n = 0; n <= model().next_frame_number(); ++n) {
    const auto ordered = zv::test::region12_left(model(), o.column, o.row, 320, 240, n);
    if (!std::equal(ordered.begin() + raw, ordered.end(), f.bytes.begin() + raw)) continue;
    for (size_t i = 0; i < raw; i += 2) {
      const uint16_t v = model().sample12(o.column + static_cast<uint32_t>(i / 2 % 320),
                                          o.row + static_cast<uint32_t>(i / 2 / 320), n);
      ASSERT_EQ(f.bytes[i], v >> 4) << i;
      ASSERT_EQ(f.bytes[i + 1], v & 0x0F) << i;
    }
    return;
  }
  ADD_FAILURE() << "the image after the GPS rows is no frame's pattern";
}

// In stream mode FINCH_C sends only the live window: its focus strip is cut from that window, so
// live frames keep coming (a strip as wide as the sensor refused every one).
TEST_F(Usb2Live, FinchFocusStripInStreamModeIsCutFromTheLiveWindow) {
  Open("FINCH_C", 10);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(Live().result, ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, 1000), ZORVEX_SUCCESS);  // past the window: its last strip
  const Usb2Frame f = Live();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 640u);
  EXPECT_EQ(f.h, 200u);
  const auto o = zv::test::usb2_sensor_origin("FINCH_C");
  const bool wide = f.bpp == 16;
  const auto n = zv::test::frame_of8(model(), o.column, o.row + 280, f.bytes[wide ? 1 : 0]);
  ASSERT_TRUE(n.has_value());
  const auto samples = zv::test::region8(model(), o.column, o.row + 280, 640, 200, *n);
  const auto expected = wide ? zv::test::widened(samples) : samples;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin()));
}

TEST_F(Usb2Live, TenLiveStartsLeaveTheGainAsSet) {
  for (const char* name : {"WREN", "SISKIN_M", "SISKIN_C"}) {
    SCOPED_TRACE(name);
    Open(name, 20);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 60), ZORVEX_SUCCESS);
    const size_t from = model().register_writes().size();
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS) << i;
      ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS) << i;
    }
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), 60.0);
    // Every gain register the starts wrote holds the value it had after the setter.
    const auto writes = model().register_writes();
    for (uint16_t reg : {0x35, 0x2B, 0x2C, 0x2D, 0x2E}) {
      const auto before = std::find_if(writes.rbegin() + static_cast<std::ptrdiff_t>(writes.size() - from),
                                       writes.rend(), [reg](const auto& w) { return w.reg == reg; });
      for (size_t i = from; i < writes.size(); ++i)
        if (writes[i].reg == reg) {
          ASSERT_NE(before, writes.rend()) << "register " << reg << " was not set by the gain";
          EXPECT_EQ(writes[i].value, before->value) << "register " << reg;
        }
    }
    TearDown();
  }
}

// EGRET's and MARTIN_C's windows load the sensor's setup again, WREN's row-noise window fixes the
// integration rows: while the camera streams (live view, or single frames of a running reader),
// a window or depth change leaves the registers of exposure and gain as setting them again
// writes them, and the frames go on at the new size.
TEST_F(Usb2Live, AWindowOrDepthChangeWhileStreamingKeepsTheExposureAndGainSet) {
  struct Case {
    const char* model;
    bool live;                        // else single frames in single-frame mode
    std::vector<uint16_t> registers;  // the exposure's and the gain's
  };
  const std::vector<uint16_t> egret = {0x3012, 0x30B0, 0x3EE4, 0x3058, 0x305A, 0x305C, 0x3056};
  const std::vector<Case> cases = {{"EGRET", true, egret},
                                   {"EGRET", false, egret},
                                   {"MARTIN_C", true, {0xC840, 0x3058, 0x305A, 0x3056, 0x305C}},
                                   {"WREN", true, {0x09, 0x35}}};
  constexpr double kExposureUs = 5000, kGain = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.live ? " live" : " single"));
    Open(c.model, 20);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, c.live ? 1 : 0), ZORVEX_SUCCESS);
    if (IsZORVEXControlAvailable(handle_, CONTROL_ROWNOISE) == ZORVEX_SUCCESS) {
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_ROWNOISE, 1), ZORVEX_SUCCESS);
    }
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
    const auto set_exposure_and_gain = [&] {
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureUs), ZORVEX_SUCCESS);
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, kGain), ZORVEX_SUCCESS);
    };
    set_exposure_and_gain();
    const auto frame = [&] { return c.live ? Live() : Single(); };
    if (c.live) {
      ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    }
    ASSERT_EQ(frame().result, ZORVEX_SUCCESS);
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> changes = {
        {"window", [&] { return SetZORVEXResolution(handle_, 16, 8, 320, 240); }},
        {"depth", [&] { return SetZORVEXBitsMode(handle_, 16); }}};
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(name);
      ASSERT_EQ(change(), ZORVEX_SUCCESS);
      const Usb2Frame f = frame();
      ASSERT_EQ(f.result, ZORVEX_SUCCESS);
      EXPECT_EQ(f.w, 320u);
      EXPECT_EQ(f.h, 240u);
      std::vector<uint16_t> kept;
      for (uint16_t reg : c.registers) kept.push_back(model().register_value(reg));
      set_exposure_and_gain();
      for (size_t i = 0; i < c.registers.size(); ++i)
        EXPECT_EQ(kept[i], model().register_value(c.registers[i])) << "register 0x" << std::hex << c.registers[i];
    }
    if (c.live) {
      EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
    }
    TearDown();
  }
}

}  // namespace
