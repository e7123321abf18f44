// The DOGWOOD sensor's arithmetic against hand-computed numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "cameras/usb3/dogwood_timing.h"

namespace {

namespace dw = zv::dogwood;
using zv::SensorWrites;

// A single frame uses the reference length as it is. While streaming, the length depends on the
// link, the depth and DDR: on USB2 at 12 bits, turning DDR off raises it from 11718 to 26983.
// Fields left out of a request keep their defaults.
TEST(DogwoodTiming, LineLengthByModeLinkDepthAndDdr) {
  struct Case {
    const char* name;
    dw::LineRequest request;
    uint32_t hmax;
  };
  const std::vector<Case> cases = {
      {"single frame takes the reference", {.stream = false, .usb3 = true, .hmax_ref = 922}, 922},
      {"USB3 8 bits DDR on", {.stream = true, .usb3 = true, .output_bits = 8, .traffic = 30, .ddr = true}, 3375},
      {"USB3 8 bits DDR off", {.stream = true, .usb3 = true, .output_bits = 8, .traffic = 30, .ddr = false}, 3135},
      {"USB3 12 bits", {.stream = true, .usb3 = true, .output_bits = 12, .traffic = 30}, 3322},
      {"USB2 8 bits", {.stream = true, .usb3 = false, .output_bits = 8, .traffic = 30, .ddr = false}, 9817},
      {"USB2 12 bits DDR on", {.stream = true, .usb3 = false, .output_bits = 12, .traffic = 30, .ddr = true}, 11718},
      {"USB2 12 bits DDR off", {.stream = true, .usb3 = false, .output_bits = 12, .traffic = 30, .ddr = false}, 26983},
  };
  for (const Case& c : cases) EXPECT_EQ(dw::line_length(c.request), c.hmax) << c.name;
  EXPECT_EQ(dw::line_reference(false, false, 16), 922u);
  EXPECT_EQ(dw::line_reference(true, true, 8), 922u);
  // Here the depth decides: 4922 at 16 and 6766 at 8. The two calls above both give 922, the line
  // length used in the frame timing test.
  EXPECT_EQ(dw::line_reference(true, false, 16), 4922u);
  EXPECT_EQ(dw::line_reference(true, false, 8), 6766u);
}

// An exposure is counted in whole lines of 18.44 us, the fraction dropped. 50 ms is 2711 lines, so
// shr = 3960 - 2711 = 1249. Above 72930.2 us the frame grows instead and shr stays at 5: 0.5 s is
// 27114 lines, so vmax = 27119.
TEST(DogwoodTiming, FrameTimingShortLongAndTheAmplifierWindow) {
  struct Case {
    const char* name;
    double time_us;
    double ampv;
    uint32_t vmax;
    int32_t shr;
    bool long_exposure;
    uint8_t ampv_on;
    std::optional<uint32_t> ampv_end;
  };
  // Whole-sensor frame at 8 bits: line 922 x 0.02 = 18.44 us, frame (3960 - 5) lines = 72930.2 us.
  const std::vector<Case> cases = {
      {"50 ms", 50000, 0.0, 3960, 1249, false, 0, std::nullopt},
      {"72 ms", 72000, 0.0, 3960, 56, false, 0, std::nullopt},
      {"shortest", 1, 0.0, 3960, 3960, false, 0, std::nullopt},
      {"0.5 s: long, no window", 500000, 0.0, 27119, 5, true, 0, std::nullopt},
      {"10 s", 1e7, 0.0, 542304, 5, true, 1, 542104},
      {"10 s, AMPV asked on", 1e7, 1.0, 542304, 5, true, 1, 542104},
      {"10 s, AMPV 2", 1e7, 2.0, 542304, 5, true, 0, 542104},
  };
  for (const Case& c : cases) {
    const dw::FrameTiming t = dw::frame_timing(c.time_us, 922, 0.02, 3960, c.ampv);
    EXPECT_EQ(t.vmax, c.vmax) << c.name;
    EXPECT_EQ(t.shr, c.shr) << c.name;
    EXPECT_EQ(t.long_exposure, c.long_exposure) << c.name;
    EXPECT_EQ(t.ampv_on, c.ampv_on) << c.name;
    EXPECT_EQ(t.svr, 0u) << c.name;
    EXPECT_EQ(t.spl, 0u) << c.name;
    // Fatal, as the block below reads both optionals and must not do so when only one holds a
    // value.
    ASSERT_EQ(t.ampv_window.has_value(), c.ampv_end.has_value()) << c.name;
    if (t.ampv_window) {
      EXPECT_EQ(t.ampv_window->start, 7000u) << c.name;
      EXPECT_EQ(t.ampv_window->end, *c.ampv_end) << c.name;
    }
    // The time reported is the one really exposed, not the one asked for: 50 ms becomes 2711 x
    // 18.44 = 49990.84 us.
    EXPECT_NEAR(t.actual_us, (static_cast<double>(t.vmax) - t.shr) * 18.44, 1e-6) << c.name;
  }
  // A time that is not a number takes the short path and keeps the reference frame length.
  EXPECT_EQ(dw::frame_timing(std::nan(""), 922, 0.02, 3960, 0.0).vmax, 3960u);
}

TEST(DogwoodTiming, ClockFramesAndDdrUnits) {
  EXPECT_EQ(dw::clock_period_us(8), 0.02);
  EXPECT_EQ(dw::clock_period_us(12), 0.04);
  EXPECT_EQ(dw::pll_select(0.02), 1);
  EXPECT_EQ(dw::pll_select(0.04), 2);
  // The first value has to exceed the second to give 3; when they are equal the answer is still 4.
  EXPECT_EQ(dw::fpga_frames(8001, 8000), 3);
  EXPECT_EQ(dw::fpga_frames(8000, 8000), 4);
  // 5544 x 3684 = 20424096, and over 512 that is 39890.8, with the fraction dropped.
  EXPECT_EQ(dw::ddr_frame_units(5544, 3684), 39890u);
}

// A live window moves the sensor's readout: the start row goes into winpv and region y stays at
// 18. A single frame reads the whole sensor, so winpv is 0 and the start goes into the region, 18
// + 20 = 38.
TEST(DogwoodTiming, WindowsCountTheBins) {
  struct Case {
    const char* name;
    dw::WindowRequest request;
    std::optional<dw::WindowPlan> plan;  // empty: refused
  };
  auto plan = [](uint16_t winpv, uint16_t wincut, uint32_t height, uint32_t rx, uint32_t ry, uint32_t rw, uint32_t rh,
                 uint32_t camx, uint32_t camy, uint32_t vmax_ref) {
    return dw::WindowPlan{.winpv = winpv,
                          .wincut = wincut,
                          .window = {.output = {0, 0, 5640, height},
                                     .region = {rx, ry, rw, rh},
                                     .image_width = camx,
                                     .image_height = camy},
                          .vmax_ref = vmax_ref};
  };
  // For live windows wincut is half the unused rows plus 4: (3684 - 1000) / 2 + 4 = 1346. The
  // output is 18 rows taller than the region, and vmax_ref is 18 more again. Bin 2 doubles the
  // request: x = 10 gives 96 + 20 = 116. The refused cases go just past 5544 x 3684: 2 x 1843 =
  // 3686 rows, 2 x (1 + 2772) = 5546 columns, 3000 + 685 = 3685 rows.
  const std::vector<Case> cases = {
      {"live 1000 rows at 100", {0, 100, 1000, 1000, 1, 1, true}, plan(100, 1346, 1018, 96, 18, 1000, 1000, 1000, 1000, 1036)},
      {"live start pulled back", {0, 2500, 1000, 1000, 1, 1, true}, plan(2378, 1346, 1018, 96, 18, 1000, 1000, 1000, 1000, 1036)},
      {"live full height", {0, 0, 5544, 3684, 1, 1, true}, plan(0, 4, 3702, 96, 18, 5544, 3684, 5544, 3684, 3720)},
      {"live bin 2", {10, 0, 1000, 1842, 2, 2, true}, plan(0, 4, 3702, 116, 18, 2000, 3684, 1000, 1842, 3720)},
      {"single", {10, 20, 100, 100, 1, 1, false}, plan(0, 0, 3710, 106, 38, 100, 100, 100, 100, 3960)},
      {"binned height past the sensor", {0, 0, 100, 1843, 2, 2, true}, std::nullopt},
      {"binned width past the sensor", {1, 0, 2772, 100, 2, 2, false}, std::nullopt},
      {"past the sensor", {0, 3000, 100, 685, 1, 1, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<dw::WindowPlan> got = dw::plan_window(c.request);
    ASSERT_EQ(got.has_value(), c.plan.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->winpv, c.plan->winpv) << c.name;
    EXPECT_EQ(got->wincut, c.plan->wincut) << c.name;
    EXPECT_EQ(got->window.output, c.plan->window.output) << c.name;
    EXPECT_EQ(got->window.region, c.plan->window.region) << c.name;
    EXPECT_EQ(got->window.image_width, c.plan->window.image_width) << c.name;
    EXPECT_EQ(got->window.image_height, c.plan->window.image_height) << c.name;
    EXPECT_EQ(got->window.key.request, (zv::Rect{c.request.x, c.request.y, c.request.width, c.request.height}))
        << c.name;
    // The effective window is the one asked for even when the start was pulled back: y stays 2500
    // there while winpv is 2378.
    EXPECT_EQ(got->window.effective, got->window.key.request) << c.name;
    EXPECT_EQ(got->vmax_ref, c.plan->vmax_ref) << c.name;
  }
}

// The gain is cut to a whole number and used as a table index from 0 to 54. So 10.9 gives the code
// of 10, values above 54 give the last code, and negative or NaN input gives the first.
TEST(DogwoodTiming, GainTableClampedToItsRange) {
  struct Case {
    double gain;
    uint16_t code;
  };
  const std::vector<Case> cases = {{0, 1},     {1, 222},   {4, 894},     {10, 1468}, {10.9, 1468}, {27, 1962},
                                   {28, 1979}, {54, 2044}, {55, 2044},   {1e9, 2044}, {-3, 1},     {std::nan(""), 1}};
  for (const Case& c : cases) EXPECT_EQ(dw::gain_code(c.gain), c.code) << c.gain;
  // The code is split with the low byte first: 1468 is 0x5BC, so register 9 gets 0xBC and register
  // 10 gets 0x05.
  EXPECT_EQ(dw::gain_writes(10), (SensorWrites{{0x81, 9, 0xBC}, {0x81, 10, 0x05}, {0x81, 17, 0}}));
  EXPECT_EQ(dw::gain_writes(54), (SensorWrites{{0x81, 9, 0xFC}, {0x81, 10, 0x07}, {0x81, 17, 0}}));
}

// Offsets are limited to 0..255 and lose their fraction, and NaN becomes 0. Between 8 and 12 bits
// only registers 5 and 6 change.
TEST(DogwoodTiming, OffsetAndBitModeRegisters) {
  EXPECT_EQ(dw::clamp_offset(300), 255);
  EXPECT_EQ(dw::clamp_offset(-4), 0);
  EXPECT_EQ(dw::clamp_offset(std::nan("")), 0);
  EXPECT_EQ(dw::clamp_offset(12.7), 12);
  EXPECT_EQ(dw::offset_writes(200), (SensorWrites{{0x81, 69, 200}}));
  EXPECT_EQ(dw::bit_mode_writes(8), (SensorWrites{{0x81, 4, 0}, {0x81, 5, 1}, {0x81, 6, 32}, {0x81, 7, 80}}));
  EXPECT_EQ(dw::bit_mode_writes(12), (SensorWrites{{0x81, 4, 0}, {0x81, 5, 3}, {0x81, 6, 48}, {0x81, 7, 80}}));
  // Uses numbers from the tests above: 1249 is the 50 ms shutter line, 0x4E1, and 1346 is the cut
  // of a 1000-row window, 0x542. Both go out low byte first.
  EXPECT_EQ(zv::split(dw::kShutterLine, 1249), (SensorWrites{{0x81, 11, 0xE1}, {0x81, 12, 0x04}}));
  EXPECT_EQ(zv::split(dw::kWindowCut, 1346), (SensorWrites{{0x81, 113, 0x42}, {0x81, 114, 0x05}}));
}

}  // namespace
