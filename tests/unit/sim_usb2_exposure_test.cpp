// The simulated USB2 cameras take each frame's exposure as their settings give it: whole rows of
// the integration register at the row period of the window and the pixel clock, and the firmware
// timer's milliseconds beyond them (or, where the firmware times the whole exposure, that long);
// the stream sends a frame an exposure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim_usb2_rig.h"
#include "support/clock_fixture.h"

namespace {

using zv::test::SimUsb2;

struct Case {
  std::string model;
  std::vector<std::pair<uint16_t, uint16_t>> registers;  // written over the power-up values
  uint8_t speed = 0;                                     // 0xC8
  uint32_t timer_ms = 0;                                 // 0xC1
  double exposure_us = 0;
};

class SimUsb2Exposure : public SimUsb2, public ::testing::WithParamInterface<Case> {};

TEST_P(SimUsb2Exposure, FollowsRowsClockAndTimer) {
  const Case& c = GetParam();
  auto& cam = attach(c.model);
  for (const auto& [reg, value] : c.registers) write_reg(reg, value);
  ASSERT_EQ(out(0xC8, 0, 0, {c.speed}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xC1, 0, 0,
                {0, static_cast<uint8_t>(c.timer_ms >> 16), static_cast<uint8_t>(c.timer_ms >> 8),
                 static_cast<uint8_t>(c.timer_ms)}),
            zv::usb::Status::Ok);
  EXPECT_NEAR(cam.exposure_us(), c.exposure_us, 1.0);
}

// WREN at 12 MHz: a row is its 1280 columns, 9 clocks of blanking and 225 more, 1514 clocks; the
// timer adds its time. SISKIN blanks 900 clocks at least, and its timer is the whole exposure.
// EGRET's rows are its line length at the PLL's 65/42 of the 48 MHz clock; MARTIN_C integrates
// 65535 pixel periods of its 48 MHz 8-bit clock beyond its rows.
INSTANTIATE_TEST_SUITE_P(
    Models, SimUsb2Exposure,
    ::testing::Values(Case{"WREN", {{0x09, 7926}}, 0, 0, 7926 * 1514 / 12.0},
                      Case{"WREN", {{0x09, 15000}}, 0, 1107, 15000 * 1514 / 12.0 + 1107e3},
                      Case{"WREN", {{0x09, 15000}}, 2, 0, 15000 * 1514 / 48.0},
                      Case{"SISKIN_C", {{0x09, 100}}, 0, 0, 100 * (2592 + 900) / 12.0},
                      Case{"SISKIN_C", {{0x09, 15000}}, 0, 120000, 120e6},
                      Case{"EGRET", {{0x3012, 65000}, {0x3030, 65}}, 2, 100, 65000 * 1650 / (48.0 * 65 / 42) + 100e3},
                      Case{"MARTIN_C", {{0xC840, 1000}, {0xC842, 65535}}, 0, 0, 1000 * 469 / 48.0 + 65535 / 48.0}),
    [](const auto& info) { return info.param.model + "_" + std::to_string(info.index); });

// Frames come an exposure apart: a camera does not send the next frame before its exposure ends.
using SimUsb2Pace = SimUsb2;

TEST_F(SimUsb2Pace, AFrameAnExposure) {
  // A read waits 2 s of camera time for a transfer: a quarter of that is the exposure, and the
  // rest a margin of real time for a loaded machine.
  const zv::test::ScopedTimeScale fast(5);
  auto& cam = attach("SISKIN_M");
  window(16, 54, 64, 32);
  write_reg(0x09, 100);
  ASSERT_EQ(out(0xC1, 0, 0, {0, 0, 0x01, 0xF4}), zv::usb::Status::Ok);  // 500 ms, the whole exposure
  EXPECT_NEAR(cam.exposure_us(), 0.5e6, 1.0);
  // The stream's first frame comes an exposure after its start, the second two.
  const int64_t started = zv::platform::now_us();
  start_stream();
  ASSERT_FALSE(read_frame().empty());
  ASSERT_FALSE(read_frame().empty());
  EXPECT_GE(zv::platform::now_us() - started, 2 * 0.5e6);
}

}  // namespace
