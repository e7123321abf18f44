// The stream sensors' arithmetic against hand-computed numbers: exposure timing by regime, the
// window each request programs, and the gain and offset register bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "cameras/usb3/stream_sensor_timing.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::SensorWrites;

// One row of the exposure table: the request for one profile and every field expected back. The
// profile is held by reference, so a row binds to the ss:: constant itself and later reads its
// clock periods from there. The trailing members have defaults, so a row spells out the frame
// count and the two flags only when they matter.
struct ExposureCase {
  const char* name;
  const ss::StreamSensorProfile& profile;
  ss::ExposureRequest request;
  uint32_t hmax;
  uint32_t vmax;
  int32_t shs;
  // Empty means no blocking frame is expected at all. Otherwise it holds that frame's line count,
  // which can exceed vmax: the FICUS 30 s row expects 1393323 here while vmax stops at 0xFFFFF.
  std::optional<uint32_t> block_vmax;
  // Empty and 0 are different expectations. Empty means the timing stages no value, while 0 means
  // it stages a zero.
  std::optional<uint8_t> ampv_after;
  uint32_t frame_count = 0;
  bool slow_clock = false;
  // Set when even the largest line, frame or frame count can't reach the time asked for. CAROB at
  // 1e8 us takes a line of 7152 clocks, so 1e9 us would need about 71500, past the 0xFFFF limit.
  bool shortened = false;
};

// The CAROB rows fit 75 clocks to the microsecond. At 4781 clocks a line, 1000 us is 15.7 lines,
// so the frame stays at 1249 and the shutter opens at 1249 - 15.7, cut to 1233. 100000 us is
// 1568.7 lines and no longer fits, so the shutter rests at its minimum of 10 and the frame grows
// to 1568 + 10 = 1578.
TEST(StreamSensorTiming, ExposuresByRegime) {
  // Full frames in single-frame mode: CAROB vmax_ref 1211 + 38, CATALPA 2095 + 16, EBONY 1229 + 20;
  // FICUS live full frame 960 + 32; KAURI live 1112 + 32.
  const ss::ExposureRequest carob{.traffic = 50, .usb3 = true, .bits = 16, .hmax_ref = 781, .vmax_ref = 1249};
  // Traffic lengthens the line by 80 clocks a step on USB3: 1008 + 50 * 80 = 5008 here, and 781 +
  // 50 * 80 = 4781 for CAROB. The EBONY USB2 row takes 800 a step, 10260 + 30 * 800 = 34260.
  // CATALPA splits 200 s into forty frames of 5 s and expects a count of 39, one less than the
  // frames. 70000 such frames overrun the count, which stops at 65535 and marks the exposure
  // shortened.
  const ss::ExposureRequest catalpa{.traffic = 50, .usb3 = true, .bits = 16, .hmax_ref = 1008, .vmax_ref = 2111};
  // The FICUS rows fit 160 clocks to the microsecond. 10000 us at 3445 clocks is 464.4 lines, so
  // the shutter would fall at 992 - 464.4, cut to 527, and the expected 526 is one line before
  // that. For 30 s the line is stretched to 4577 to suit the clamped frame, yet the blocking frame
  // keeps the count from before stretching, 3e7 * 160 / 3445 = 1393323.
  const ss::ExposureRequest ficus{.traffic = 30, .usb3 = true, .bits = 8, .hmax_ref = 1045, .vmax_ref = 992, .ampv = 1.0};
  // KAURI changes clock when stretching the line is not enough. 60 s needs a line of 9868 clocks,
  // so 500 s would need about 82200, past 0xFFFF. On the slow clock 4111 are enough, since each
  // tick lasts about twenty times as long. 1e10 us is too long even for that, so the line is
  // capped and the result marked shortened.
  const ss::ExposureRequest kauri{.traffic = 40, .usb3 = true, .bits = 16, .hmax_ref = 5200, .vmax_ref = 1144};
  // Takes the request by value, so the shared requests above stay as they are for the next row.
  // Without an ampv argument the request's own value is kept, which is how the FICUS rows stay at
  // 1.0.
  auto at = [](ss::ExposureRequest r, double t, std::optional<double> ampv = std::nullopt) {
    r.time_us = t;
    r.ampv = ampv.value_or(r.ampv);
    return r;
  };

  // Past 0xFFFFF lines the frame is pinned and the line grows instead. The CAROB line floor row
  // shows the order: at 781 clocks 11 s would be 1056338 lines, too many, so the frame is pinned
  // first. The line that would then do, about 787 clocks, is raised to the floor of 924. The
  // exposure is now only 892857 lines, so the shutter moves to 155717 rather than the frame
  // shrinking again.
  const std::vector<ExposureCase> cases = {
      {"CAROB standard frame", ss::kCarob, at(carob, 1000), 4781, 1249, 1233, std::nullopt, 0},
      {"CAROB long form", ss::kCarob, at(carob, 100000), 4781, 1578, 10, std::nullopt, 0},
      {"CAROB block, AMPV 1", ss::kCarob, at(carob, 1e6, 1.0), 4781, 15697, 10, 15697, 1},
      {"CAROB block, AMPV 0", ss::kCarob, at(carob, 1e6, 0.0), 4781, 15697, 10, 15697, 1},
      {"CAROB block, AMPV 2", ss::kCarob, at(carob, 1e6, 2.0), 4781, 15697, 10, 15697, 0},
      {"CAROB stretched line", ss::kCarob, at(carob, 1e8), 7152, 0xFFFFF, 10, 0xFFFFF, 1},
      {"CAROB line floor at 16 bits",
       ss::kCarob,
       {.time_us = 11e6, .traffic = 0, .usb3 = true, .bits = 16, .hmax_ref = 781, .vmax_ref = 1249},
       924, 0xFFFFF, 155717, 0xFFFFF, 1},
      {"CAROB capped", ss::kCarob, at(carob, 1e9), 0xFFFF, 0xFFFFF, 10, 0xFFFFF, 1, 0, false, true},
      {"CATALPA 60 s, no block", ss::kCatalpa, at(catalpa, 60e6), 5008, 658945, 0, std::nullopt, std::nullopt},
      {"CATALPA 200 s in five-second frames", ss::kCatalpa, at(catalpa, 200e6), 5008, 54912, 0, 54912, 1, 39},
      {"CATALPA frame count capped", ss::kCatalpa, at(catalpa, 5e6 * 70000), 5008, 54912, 0, 54912, 1, 65535, false, true},
      {"EBONY USB2 line",
       ss::kEbony,
       {.time_us = 1000, .traffic = 30, .usb3 = false, .bits = 16, .hmax_ref = 10260, .vmax_ref = 1249},
       34260, 1249, 1246, std::nullopt, std::nullopt},
      {"EBONY stretched line",
       ss::kEbony,
       {.time_us = 1e8, .traffic = 30, .usb3 = true, .bits = 16, .hmax_ref = 1174, .vmax_ref = 1249},
       9538, 0xFFFFF, 0, 0xFFFFF, 1},
      {"FICUS standard frame, shutter a line early", ss::kFicus, at(ficus, 10000), 3445, 992, 526, std::nullopt, std::nullopt},
      {"FICUS block on a long frame", ss::kFicus, at(ficus, 1e6), 3445, 46444, 0, 46444, std::nullopt},
      {"FICUS block from the unclamped frame", ss::kFicus, at(ficus, 3e7), 4577, 0xFFFFF, 0, 1393323, std::nullopt},
      {"KAURI standard frame", ss::kKauri, at(kauri, 1000), 8400, 1144, 1123, std::nullopt, std::nullopt},
      {"KAURI stretched line, block staged", ss::kKauri, at(kauri, 60e6), 9868, 0xFFFFF, 0, 0xFFFFF, std::nullopt},
      {"KAURI slow clock", ss::kKauri, at(kauri, 500e6), 4111, 0xFFFFF, 0, 0xFFFFF, std::nullopt, 0, true},
      {"KAURI slow clock capped", ss::kKauri, at(kauri, 1e10), 0xFFFF, 0xFFFFF, 0, 0xFFFFF, std::nullopt, 0, true, true},
  };
  for (const ExposureCase& c : cases) {
    // The whole result comes from the profile and the request alone, so rows don't depend on one
    // another and can be added in any order.
    const ss::ExposureTiming t = ss::expose(c.profile, c.request);
    EXPECT_EQ(t.hmax, c.hmax) << c.name;
    EXPECT_EQ(t.vmax, c.vmax) << c.name;
    EXPECT_EQ(t.shs, c.shs) << c.name;
    EXPECT_EQ(t.block_vmax, c.block_vmax) << c.name;
    EXPECT_EQ(t.ampv_after, c.ampv_after) << c.name;
    EXPECT_EQ(t.frame_count, c.frame_count) << c.name;
    EXPECT_EQ(t.slow_clock, c.slow_clock) << c.name;
    EXPECT_EQ(t.shortened, c.shortened) << c.name;
    // The period reported must match the clock chosen. Anyone turning lines back into microseconds
    // relies on it, as the last test here does.
    EXPECT_EQ(t.clock_period_us, c.slow_clock ? c.profile.slow_clock_period_us : c.profile.clock_period_us) << c.name;
    // Only a request of exactly 1.0 gives 1 before the exposure. 2.0 gives 0, the same as 0.0, and
    // differs from it only in the value staged afterwards.
    EXPECT_EQ(t.ampv_before, c.request.ampv == 1.0 ? 1 : 0) << c.name;
  }
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so such times have
// to be dealt with before the register values are computed. The loop checks limits, not exact
// numbers.
TEST(StreamSensorTiming, OddExposuresStayDefined) {
  const ss::ExposureRequest kauri{.time_us = 2.0, .traffic = 40, .usb3 = true, .bits = 16, .hmax_ref = 5200, .vmax_ref = 1144};
  // The returned time is the one actually used, not the one requested: 2 us comes back as 8.
  EXPECT_EQ(ss::expose(ss::kKauri, kauri).time_us, 8.0);  // the sensor's shortest
  for (double t : {-5.0, std::nan(""), HUGE_VAL, 1e300}) {
    const ss::ExposureTiming timing =
        ss::expose(ss::kCarob, {.time_us = t, .traffic = 50, .usb3 = true, .bits = 16, .hmax_ref = 781, .vmax_ref = 1249});
    EXPECT_LE(timing.vmax, ss::kMaxFrameLines) << t;
    EXPECT_LE(timing.hmax, ss::kMaxLineClocks) << t;
    // 10 is the shutter position the long CAROB rows rest at, so even a nonsensical time must not
    // push the shutter below it.
    EXPECT_GE(timing.shs, 10) << t;
  }
}

// The frame length decides what 0.0 means: it stages 1 at 0xFFFFF lines but 0 at 1144. 1.0 stages
// 1 at both lengths, and 2.0 still gets 0 at the longest frame.
TEST(StreamSensorTiming, StagedAmpvIsOffForTheLongestFramesUnlessAskedOn) {
  EXPECT_EQ(ss::staged_ampv(0xFFFFF, 0.0), 1);
  EXPECT_EQ(ss::staged_ampv(0xFFFFF, 1.0), 1);
  EXPECT_EQ(ss::staged_ampv(0xFFFFF, 2.0), 0);
  EXPECT_EQ(ss::staged_ampv(1144, 1.0), 1);
  EXPECT_EQ(ss::staged_ampv(1144, 0.0), 0);
}

TEST(StreamSensorTiming, TimingRegistersInTheOrderSent) {
  const ss::ExposureTiming carob = ss::expose(ss::kCarob, {.time_us = 1000, .traffic = 50, .hmax_ref = 781, .vmax_ref = 1249});
  EXPECT_EQ(ss::timing_writes(ss::kCarob, carob), (SensorWrites{{2, 0x17, 0xE1}, {2, 0x18, 0x04}, {2, 0x19, 0x00},
                                                                {2, 0x1A, 0xAD}, {2, 0x1B, 0x12},
                                                                {2, 0x9A, 0xD1}, {2, 0x9B, 0x04}, {2, 0x9C, 0x00}}));
  const ss::ExposureTiming catalpa = ss::expose(ss::kCatalpa, {.time_us = 200e6, .traffic = 50, .hmax_ref = 1008, .vmax_ref = 2111});
  EXPECT_EQ(ss::timing_writes(ss::kCatalpa, catalpa),
            (SensorWrites{{0, 0x302C, 0x80}, {0, 0x302D, 0xD6}, {0, 0x302E, 0x00}, {0, 0x302F, 0x90}, {0, 0x3030, 0x13},
                          {0, 0x3034, 0}, {0, 0x3035, 0}, {0, 0x3036, 0}, {0, 0x3041, 39}, {0, 0x3042, 0}}));
  // EBONY announces the timing first; the shutter's top register keeps one bit.
  ss::ExposureTiming ebony;
  // The timing is filled in by hand so that the bytes don't depend on the exposure arithmetic.
  // 0xFFFFF fills all 20 bits of the frame length, giving a top byte of 0x0F.
  ebony.vmax = 0xFFFFF;
  // Two different bytes make the order visible: 0x34 has to be sent before 0x12.
  ebony.hmax = 0x1234;
  ebony.shs = 0x1FFFF;
  EXPECT_EQ(ss::timing_writes(ss::kEbony, ebony),
            (SensorWrites{{0, 0x305E, 0x20}, {0, 0x3018, 0xFF}, {0, 0x3019, 0xFF}, {0, 0x301A, 0x0F}, {0, 0x301B, 0x34},
                          {0, 0x301C, 0x12}, {0, 0x3020, 0xFF}, {0, 0x3021, 0xFF}, {0, 0x3022, 0x01}}));
  // These two lists are compared as stored in the profile, without going through timing_writes.
  EXPECT_EQ(ss::kFicus.registers.before_ampv, (SensorWrites{{0, 0x305D, 0}}));
  EXPECT_EQ(ss::kKauri.registers.clock_select, (SensorWrites{{0, 0x305E, 0x25}, {0, 0x305F, 0x05}}));
}

// One row of the window table. The first rectangle is what the sensor reads, the output is what it
// delivers, the roi is the picture's place inside that output, and camx and camy are the size of
// the final image after binning.
struct WindowCase {
  const char* name;
  const ss::StreamSensorProfile& profile;
  ss::WindowRequest request;
  uint32_t image_width, image_height;
  // When this is empty the comparison stops at the refusal, so such rows leave out all the later
  // members.
  std::optional<ss::SensorWindow> window;  // empty: refused
  uint32_t output_width = 0, output_height = 0;
  uint32_t roi_x = 0, roi_y = 0, roi_width = 0, roi_height = 0;
  uint32_t camx = 0, camy = 0;
  uint32_t hmax_ref = 0, vmax_ref = 0;
  // Left empty by the CATALPA and EBONY rows, which expect no mode value. That is a different
  // expectation from the 0 in the CAROB rows.
  std::optional<uint32_t> hwmode{};
};

// CAROB live: starts 3 and 5 round up to 8, and the size 100 rounds up to 104. The window is 104 +
// 16 = 120 wide, the output 104 + 11 = 115 lines high, and the frame reference 115 + 38 = 153. The
// region keeps the 100 by 100 asked for and starts 11 lines down.
TEST(StreamSensorTiming, WindowsByModeAndBin) {
  // One bin argument fills both axes, so no row covers unequal binning.
  auto live = [](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1, uint32_t bits = 16) {
    return ss::WindowRequest{x, y, w, h, bin, bin, bits, true, true};
  };
  auto single = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1, uint32_t bits = 16) {
    ss::WindowRequest r = live(x, y, w, h, bin, bits);
    r.live = false;
    return r;
  };
  // Requests are in binned pixels and the sensor window in unbinned ones. CATALPA at bin 2 turns
  // 10, 10, 500, 400 into 20, 20, 1000, 800, then starts at 24 and reads 1000 + 40 by 800 + 32.
  // The limits apply after binning too: 969 * 2 = 1938 is past CAROB's 1936, and 1529 * 2 = 3058
  // past CATALPA's 3056. KAURI doesn't round the start. Its output is 4 wider than its window for
  // a width of 1920, but equal to it for 1916 and 202.
  const std::vector<WindowCase> cases = {
      {"CAROB live, starts rounded up", ss::kCarob, live(3, 5, 100, 100), 1920, 1200,
       ss::SensorWindow{8, 8, 120, 104}, 120, 115, 0, 11, 100, 100, 104, 104, 781, 153, 0},
      {"CAROB single full frame", ss::kCarob, single(0, 0, 1920, 1200), 1920, 1200,
       ss::SensorWindow{0, 0, 1936, 1200}, 1936, 1211, 0, 11, 1920, 1200, 1920, 1200, 781, 1249, 0},
      {"CAROB single, region past the output is the output", ss::kCarob, single(0, 1190, 16, 37, 1, 8), 1920, 1200,
       ss::SensorWindow{0, 0, 1936, 1200}, 1936, 1211, 0, 0, 16, 1211, 16, 40, 448, 1249, 0},
      {"CAROB above the image is accepted", ss::kCarob, single(0, 0, 1936, 1227), 1920, 1200,
       ss::SensorWindow{0, 0, 1936, 1200}, 1936, 1211, 0, 0, 1936, 1211, 1936, 1232, 781, 1249, 0},
      {"CAROB 1937 refused", ss::kCarob, single(0, 0, 1937, 1), 1920, 1200, std::nullopt},
      {"CAROB binned past the sensor refused", ss::kCarob, live(0, 0, 969, 10, 2), 1920, 1200, std::nullopt},
      {"CATALPA single", ss::kCatalpa, single(0, 0, 3056, 2048), 3056, 2048,
       ss::SensorWindow{0, 0, 3096, 2080}, 3096, 2095, 0, 16, 3056, 2048, 3056, 2048, 1008, 2111},
      {"CATALPA live bin 2", ss::kCatalpa, live(10, 10, 500, 400, 2, 8), 3056, 2048,
       ss::SensorWindow{24, 24, 1040, 832}, 1040, 847, 0, 16, 1000, 800, 500, 400, 504, 863},
      {"CATALPA binned past the image refused", ss::kCatalpa, live(0, 0, 1529, 100, 2), 3056, 2048, std::nullopt},
      {"EBONY live full width", ss::kEbony, live(0, 0, 1936, 1200), 1920, 1200,
       ss::SensorWindow{0, 0, 1952, 1212}, 1956, 1229, 16, 29, 1936, 1200, 1936, 1200, 1174, 1249},
      {"EBONY window past the second limit refused", ss::kEbony, live(8, 0, 1940, 100), 1920, 1200, std::nullopt},
      {"EBONY single", ss::kEbony, single(10, 10, 100, 100), 1920, 1200,
       ss::SensorWindow{0, 0, 1936, 1212}, 1940, 1229, 26, 39, 100, 100, 100, 100, 1174, 1249},
      {"FICUS live full frame at 8 bits", ss::kFicus, live(0, 0, 1280, 960, 1, 8), 1280, 960,
       ss::SensorWindow{0, 0, 1281, 967}, 1284, 984, 0, 24, 1280, 960, 1280, 960, 1045, 992, 0},
      {"FICUS single", ss::kFicus, single(0, 0, 1280, 960), 1280, 960,
       ss::SensorWindow{0, 0, 1281, 967}, 1284, 984, 0, 24, 1280, 960, 1280, 960, 4820, 992, 1},
      {"FICUS limit at bin 1", ss::kFicus, live(0, 0, 1312, 994, 1, 8), 1280, 960,
       ss::SensorWindow{0, 0, 1313, 1003}, 1316, 1020, 0, 24, 1312, 994, 1312, 996, 1045, 1028, 0},
      {"FICUS limit at bin 2 refused", ss::kFicus, live(0, 0, 1312, 994, 2), 1280, 960, std::nullopt},
      {"KAURI live full frame", ss::kKauri, live(0, 0, 1920, 1080), 1920, 1080,
       ss::SensorWindow{0, 0, 1924, 1099}, 1928, 1112, 0, 16, 1920, 1080, 1920, 1080, 5200, 1144, 0},
      {"KAURI width off the eights", ss::kKauri, live(0, 0, 1916, 1080), 1920, 1080,
       ss::SensorWindow{0, 0, 1920, 1099}, 1920, 1112, 0, 16, 1916, 1080, 1916, 1080, 5200, 1144, 0},
      {"KAURI no rounding, bin 2", ss::kKauri, live(3, 5, 101, 99, 2, 8), 1920, 1080,
       ss::SensorWindow{6, 10, 206, 217}, 206, 230, 0, 16, 202, 198, 101, 99, 1120, 262, 0},
      {"KAURI single", ss::kKauri, single(0, 0, 1920, 1080), 1920, 1080,
       ss::SensorWindow{0, 0, 1924, 1099}, 1928, 1112, 0, 16, 1920, 1080, 1920, 1080, 5200, 1144, 1},
      {"KAURI binned full frame refused", ss::kKauri, live(0, 0, 1920, 1080, 2), 1920, 1080, std::nullopt},
      {"no bin refused", ss::kKauri, live(0, 0, 10, 10, 0), 1920, 1080, std::nullopt},
  };
  for (const WindowCase& c : cases) {
    const std::optional<ss::WindowPlan> plan = ss::plan_window(c.profile, c.request, c.image_width, c.image_height);
    // An ASSERT, because everything below reads both optionals. A mismatch ends the whole test
    // here, so the later rows aren't reached.
    ASSERT_EQ(plan.has_value(), c.window.has_value()) << c.name;
    if (!plan) continue;
    EXPECT_EQ(plan->sensor, *c.window) << c.name;
    const zv::Window& w = plan->window;
    EXPECT_EQ(w.output, (zv::Rect{0, 0, c.output_width, c.output_height})) << c.name;
    EXPECT_EQ(w.region, (zv::Rect{c.roi_x, c.roi_y, c.roi_width, c.roi_height})) << c.name;
    EXPECT_EQ(w.image_width, c.camx) << c.name;
    EXPECT_EQ(w.image_height, c.camy) << c.name;
    // The key records the request exactly as made, before rounding and binning, so two different
    // requests never share a key merely because they round to the same sensor window.
    EXPECT_EQ(w.key, (zv::WindowKey{.request = {c.request.x, c.request.y, c.request.width, c.request.height},
                                    .xbin = c.request.xbin, .ybin = c.request.ybin, .bits = c.request.bits,
                                    .stream = c.request.live}))
        << c.name;
    // The effective area also stays equal to the request, even where the sensor start was rounded,
    // as from 3, 5 to 8, 8.
    EXPECT_EQ(w.effective, w.key.request) << c.name;
    EXPECT_EQ(w.overscan, zv::Rect{}) << c.name;
    EXPECT_EQ(plan->hmax_ref, c.hmax_ref) << c.name;
    EXPECT_EQ(plan->vmax_ref, c.vmax_ref) << c.name;
    EXPECT_EQ(plan->hwmode, c.hwmode) << c.name;
  }
}

TEST(StreamSensorTiming, OnlyKauriProgramsAnUnchangedWindowAgain) {
  EXPECT_TRUE(ss::kCarob.early_return);
  EXPECT_TRUE(ss::kFicus.early_return);
  EXPECT_TRUE(ss::kCatalpa.early_return);
  EXPECT_FALSE(ss::kKauri.early_return);
}

// Each number in the test window has two distinct bytes, so a swapped byte or axis shows up.
// CATALPA and FICUS send the vertical start and size before the horizontal ones, whereas CAROB
// sends start, start, size, size.
TEST(StreamSensorTiming, WindowRegistersInTheOrderSent) {
  EXPECT_EQ(ss::window_writes(ss::kCarob, {8, 8, 120, 104}),
            (SensorWrites{{3, 0x1B, 3}, {3, 0x1C, 8}, {3, 0x1D, 0}, {3, 0x1E, 8}, {3, 0x1F, 0}, {3, 0x20, 120}, {3, 0x21, 0},
                          {3, 0x22, 104}, {3, 0x23, 0}}));
  EXPECT_EQ(ss::window_writes(ss::kCatalpa, {0x0102, 0x0304, 0x0506, 0x0708}),
            (SensorWrites{{0, 0x300E, 0}, {0, 0x300F, 0}, {0, 0x31A5, 1}, {0, 0x31A4, 1}, {0, 0x31A0, 4}, {0, 0x31A1, 3},
                          {0, 0x31A2, 8}, {0, 0x31A3, 7}, {0, 0x319C, 2}, {0, 0x319D, 1}, {0, 0x319E, 6}, {0, 0x319F, 5}}));
  EXPECT_EQ(ss::window_writes(ss::kFicus, {0x0102, 0x0304, 0x0506, 0x0708}),
            (SensorWrites{{0, 0x3007, 0x40}, {0, 0x3038, 4}, {0, 0x3039, 3}, {0, 0x303A, 8}, {0, 0x303B, 7}, {0, 0x303C, 2},
                          {0, 0x303D, 1}, {0, 0x303E, 6}, {0, 0x303F, 5}}));
  // Real full-frame numbers: the height 1099 = 0x044B goes out as 4B, 04 and the width 1924 =
  // 0x0784 as 84, 07.
  EXPECT_EQ(ss::window_writes(ss::kKauri, {0, 0, 1924, 1099}),
            (SensorWrites{{0, 0x3007, 0x40}, {0, 0x303C, 0}, {0, 0x303D, 0}, {0, 0x303E, 0x4B}, {0, 0x303F, 0x04},
                          {0, 0x3040, 0}, {0, 0x3041, 0}, {0, 0x3042, 0x84}, {0, 0x3043, 0x07}}));
}

// Shared by the gain and offset tables. The offset test doesn't pass lp_mode on, so its rows just
// say false.
struct LevelCase {
  const char* name;
  const ss::StreamSensorProfile& profile;
  double value;
  uint32_t bits;
  bool lp_mode;
  SensorWrites expected;
};

// CAROB cuts 10.7 to 10, but EBONY rounds value * 10 / 3 to the nearest, so 2 gives 7. CATALPA
// sends (value - 3) * 10, so 51 gives 480 = 0x1E0. In LP mode it sends value * 10 and tops out at
// the same 480. FICUS sends value * 10 and sets 0x10 in 0x3009 from 8 up.
TEST(StreamSensorTiming, GainsClampedToTheAdvertisedRangeThenMapped) {
  // KAURI sends value / 3 up to 96, and from 99 on 18 less with 0x10 set in 0x3009: 99 gives 33 -
  // 18 = 15 and 729 gives 243 - 18 = 225. The low bit of the same register follows the bit depth,
  // so a gain write needs the depth as well, or it would undo that bit. NaN lands on the minimum,
  // as a negative value does.
  const std::vector<LevelCase> cases = {
      {"CAROB raw", ss::kCarob, 10.7, 16, false, {{4, 0x04, 10}, {4, 0x05, 0}}},
      {"CAROB top", ss::kCarob, 480, 16, false, {{4, 0x04, 0xE0}, {4, 0x05, 1}}},
      {"CAROB above", ss::kCarob, 1000, 16, false, {{4, 0x04, 0xE0}, {4, 0x05, 1}}},
      {"CAROB negative", ss::kCarob, -5, 16, false, {{4, 0x04, 0}, {4, 0x05, 0}}},
      {"CAROB NaN", ss::kCarob, NAN, 16, false, {{4, 0x04, 0}, {4, 0x05, 0}}},
      {"CATALPA 3", ss::kCatalpa, 3, 16, false, {{0, 0x301B, 30}, {0, 0x301F, 0}, {0, 0x3020, 0}}},
      {"CATALPA 4", ss::kCatalpa, 4, 16, false, {{0, 0x301B, 30}, {0, 0x301F, 10}, {0, 0x3020, 0}}},
      {"CATALPA 51", ss::kCatalpa, 51, 16, false, {{0, 0x301B, 30}, {0, 0x301F, 0xE0}, {0, 0x3020, 1}}},
      {"CATALPA above", ss::kCatalpa, 80, 16, false, {{0, 0x301B, 30}, {0, 0x301F, 0xE0}, {0, 0x3020, 1}}},
      {"CATALPA negative", ss::kCatalpa, -7, 16, false, {{0, 0x301B, 30}, {0, 0x301F, 0}, {0, 0x3020, 0}}},
      {"CATALPA LP 1", ss::kCatalpa, 1, 16, true, {{0, 0x301B, 0}, {0, 0x301F, 10}, {0, 0x3020, 0}}},
      {"CATALPA LP 48", ss::kCatalpa, 48, 16, true, {{0, 0x301B, 0}, {0, 0x301F, 0xE0}, {0, 0x3020, 1}}},
      {"CATALPA LP 51", ss::kCatalpa, 51, 16, true, {{0, 0x301B, 0}, {0, 0x301F, 0xE0}, {0, 0x3020, 1}}},
      {"EBONY 1", ss::kEbony, 1, 16, false, {{0, 0x3014, 3}}},
      {"EBONY 2", ss::kEbony, 2, 16, false, {{0, 0x3014, 7}}},
      {"EBONY 3", ss::kEbony, 3, 16, false, {{0, 0x3014, 10}}},
      {"EBONY 48", ss::kEbony, 48, 16, false, {{0, 0x3014, 160}}},
      {"EBONY above", ss::kEbony, 300, 16, false, {{0, 0x3014, 160}}},
      {"FICUS 7", ss::kFicus, 7, 8, false, {{0, 0x3009, 0}, {0, 0x3014, 70}, {0, 0x3015, 0}}},
      {"FICUS 8", ss::kFicus, 8, 8, false, {{0, 0x3009, 0x10}, {0, 0x3014, 80}, {0, 0x3015, 0}}},
      {"FICUS 72", ss::kFicus, 72, 8, false, {{0, 0x3009, 0x10}, {0, 0x3014, 0xD0}, {0, 0x3015, 2}}},
      {"FICUS above", ss::kFicus, 500, 8, false, {{0, 0x3009, 0x10}, {0, 0x3014, 0xD0}, {0, 0x3015, 2}}},
      {"KAURI 96", ss::kKauri, 96, 12, false, {{0, 0x3009, 1}, {0, 0x3014, 32}}},
      {"KAURI 99", ss::kKauri, 99, 12, false, {{0, 0x3009, 0x11}, {0, 0x3014, 15}}},
      {"KAURI 729", ss::kKauri, 729, 12, false, {{0, 0x3009, 0x11}, {0, 0x3014, 225}}},
      {"KAURI above", ss::kKauri, 5000, 12, false, {{0, 0x3009, 0x11}, {0, 0x3014, 225}}},
      {"KAURI negative", ss::kKauri, -30, 12, false, {{0, 0x3009, 1}, {0, 0x3014, 0}}},
      {"KAURI 96 at 8 bits", ss::kKauri, 96, 8, false, {{0, 0x3009, 0}, {0, 0x3014, 32}}},
      {"KAURI 99 at 8 bits", ss::kKauri, 99, 8, false, {{0, 0x3009, 0x10}, {0, 0x3014, 15}}},
  };
  // The call takes lp_mode before bits, the reverse of the struct's order. An integer converts
  // silently to bool, so swapping the two would still compile.
  for (const LevelCase& c : cases) EXPECT_EQ(ss::gain_writes(c.profile, c.value, c.lp_mode, c.bits), c.expected) << c.name;
}

TEST(StreamSensorTiming, OffsetsClampedToTheAdvertisedRangeThenMapped) {
  // CATALPA's 1023 becomes 0x0FFF = 4095 at 16 bits, not 4 * 1023 = 4092, so full scale maps to
  // full scale. At 8 bits it is sent unscaled as 0x03FF. The other sensors here send the clamped
  // value directly: 300 = 0x012C is 44, 1.
  const std::vector<LevelCase> cases = {
      {"CAROB", ss::kCarob, 300, 16, false, {{4, 0x58, 44}, {4, 0x59, 1}}},
      {"CAROB above", ss::kCarob, 4000, 16, false, {{4, 0x58, 0xFF}, {4, 0x59, 1}}},
      {"CATALPA 1023 at 16 bits", ss::kCatalpa, 1023, 16, false, {{0, 0x3015, 0xFF}, {0, 0x3016, 0x0F}}},
      {"CATALPA 1023 at 8 bits", ss::kCatalpa, 1023, 8, false, {{0, 0x3015, 0xFF}, {0, 0x3016, 3}}},
      {"CATALPA above at 16 bits", ss::kCatalpa, 5000, 16, false, {{0, 0x3015, 0xFF}, {0, 0x3016, 0x0F}}},
      {"EBONY 300", ss::kEbony, 300, 16, false, {{0, 0x300A, 44}, {0, 0x300B, 1}}},
      {"EBONY 511", ss::kEbony, 511, 16, false, {{0, 0x300A, 255}, {0, 0x300B, 1}}},
      {"FICUS above", ss::kFicus, 600, 8, false, {{0, 0x300A, 255}, {0, 0x300B, 1}}},
      {"KAURI negative", ss::kKauri, -1, 16, false, {{0, 0x300A, 0}, {0, 0x300B, 0}}},
      {"KAURI NaN", ss::kKauri, NAN, 16, false, {{0, 0x300A, 0}, {0, 0x300B, 0}}},
  };
  for (const LevelCase& c : cases) EXPECT_EQ(ss::offset_writes(c.profile, c.value, c.bits), c.expected) << c.name;
}

// A request of 12 or 10 bits falls to 8 in these rows rather than going up to 16. The depth handed
// to the host and the sensor's own depth differ at 16, where the sensor gives 12 or 14.
TEST(StreamSensorTiming, BitDepths) {
  struct Case {
    const ss::StreamSensorProfile& profile;
    uint32_t requested;
    uint32_t cambits, chip_output_bits;
  };
  const std::vector<Case> cases = {
      {ss::kCarob, 16, 16, 12}, {ss::kCarob, 12, 8, 8}, {ss::kCatalpa, 16, 16, 14}, {ss::kCatalpa, 10, 8, 8},
      {ss::kEbony, 16, 16, 12}, {ss::kFicus, 8, 8, 8},  {ss::kKauri, 16, 16, 12},
  };
  for (const Case& c : cases) {
    const ss::BitDepth d = ss::bit_depth(c.profile, c.requested);
    EXPECT_EQ(d.cambits, c.cambits) << c.profile.name << ' ' << c.requested;
    EXPECT_EQ(d.chip_output_bits, c.chip_output_bits) << c.profile.name << ' ' << c.requested;
    EXPECT_EQ(d.output_data_bits, static_cast<double>(c.chip_output_bits)) << c.profile.name << ' ' << c.requested;
  }
  // The second argument is the sensor's depth, 12 or 8, not the 16 or 8 that the host sees.
  EXPECT_EQ(ss::bit_mode_writes(ss::kCarob, 12), (SensorWrites{{2, 0x95, 0}, {2, 0x94, 16}}));
  EXPECT_EQ(ss::bit_mode_writes(ss::kCarob, 8), (SensorWrites{{2, 0x95, 4}, {2, 0x94, 12}}));
  EXPECT_EQ(ss::bit_mode_writes(ss::kKauri, 12), (SensorWrites{{0, 0x3005, 1}, {0, 0x3007, 0x40}, {0, 0x3046, 0xF1}}));
  EXPECT_EQ(ss::bit_mode_writes(ss::kKauri, 8), (SensorWrites{{0, 0x3005, 0}, {0, 0x3007, 0x40}, {0, 0x3046, 0xF0}}));
  EXPECT_TRUE(ss::bit_mode_writes(ss::kFicus, 12).empty());
}

TEST(StreamSensorTiming, RangeTablesDifferWhereTheSensorsDo) {
  struct Case {
    const ss::StreamSensorProfile& profile;
    CONTROL_ID id;
    // Empty means the profile must not list the control at all, which is a different thing from
    // listing it with a range of zero.
    std::optional<zv::ControlRange> row;
  };
  const std::vector<Case> cases = {
      {ss::kCarob, CONTROL_GAIN, zv::ControlRange{CONTROL_GAIN, 0, 480, 1}},
      {ss::kCarob, CONTROL_USBTRAFFIC, zv::ControlRange{CONTROL_USBTRAFFIC, 0, 200, 1}},
      {ss::kCarob, CONTROL_CFWSLOTSNUM, zv::ControlRange{CONTROL_CFWSLOTSNUM, 0, 9, 1}},
      {ss::kCarob, CONTROL_LPMODE, std::nullopt},
      {ss::kCatalpa, CONTROL_OFFSET, zv::ControlRange{CONTROL_OFFSET, 0, 1023, 1}},
      {ss::kCatalpa, CONTROL_LPMODE, zv::ControlRange{CONTROL_LPMODE, 0, 1, 1}},
      {ss::kCatalpa, CONTROL_CFWSLOTSNUM, std::nullopt},
      {ss::kEbony, CONTROL_COOLER, zv::ControlRange{CONTROL_COOLER, -50, 50, 0.5}},
      {ss::kEbony, CONTROL_COOLTEMP, std::nullopt},
      {ss::kEbony, CONTROL_USBTRAFFIC, zv::ControlRange{CONTROL_USBTRAFFIC, 0, 30, 1}},
      {ss::kFicus, CONTROL_GAIN, zv::ControlRange{CONTROL_GAIN, 0, 72, 1}},
      {ss::kKauri, CONTROL_GAIN, zv::ControlRange{CONTROL_GAIN, 0, 729, 3}},
      {ss::kKauri, CONTROL_EXPOSETIME, zv::ControlRange{CONTROL_EXPOSETIME, 1, 3.6e9, 1}},
      {ss::kKauri, CONTROL_SPEED, std::nullopt},
  };
  for (const Case& c : cases) {
    const zv::ControlRange* found = nullptr;
    // There is no early exit, so if an id were listed twice the last entry would be the one
    // checked.
    for (const zv::ControlRange& r : c.profile.ranges)
      if (r.id == c.id) found = &r;
    // Has to be an ASSERT, since the lines below dereference both the pointer and the optional.
    ASSERT_EQ(found != nullptr, c.row.has_value()) << c.profile.name << ' ' << c.id;
    if (!found) continue;
    EXPECT_EQ(found->min, c.row->min) << c.profile.name << ' ' << c.id;
    EXPECT_EQ(found->max, c.row->max) << c.profile.name << ' ' << c.id;
    EXPECT_EQ(found->step, c.row->step) << c.profile.name << ' ' << c.id;
  }
}

}  // namespace

namespace {

// Each camera's first window and exposure: the whole sensor in single-frame mode at its default
// depth and traffic, exposed for its default time in one standard frame.
TEST(StreamSensorTiming, DefaultsGiveAStandardFrameOverTheWholeSensor) {
  struct Case {
    const ss::StreamSensorProfile& profile;
    uint32_t vmax_ref;
  };
  const std::vector<Case> cases = {{ss::kCarob, 1249}, {ss::kCatalpa, 2111}, {ss::kEbony, 1249}, {ss::kFicus, 992}, {ss::kKauri, 1144}};
  for (const Case& c : cases) {
    const ss::StreamSensorDefaults& d = c.profile.defaults;
    const ss::WindowRequest whole{0, 0, d.image_width, d.image_height, 1, 1, d.bits, false, true};
    // The plan's hmax_ref and vmax_ref feed the exposure below, so this test also checks that the
    // two calculations fit together, where the tables above supply the references by hand.
    const std::optional<ss::WindowPlan> plan = ss::plan_window(c.profile, whole, d.image_width, d.image_height);
    ASSERT_TRUE(plan.has_value()) << c.profile.name;
    EXPECT_EQ(plan->vmax_ref, c.vmax_ref) << c.profile.name;
    EXPECT_EQ(plan->window.region.width, d.image_width) << c.profile.name;
    EXPECT_EQ(plan->window.region.height, d.image_height) << c.profile.name;
    const ss::ExposureTiming t = ss::expose(c.profile, {.time_us = d.time_us, .traffic = d.traffic, .usb3 = true, .bits = d.bits,
                                                        .hmax_ref = plan->hmax_ref, .vmax_ref = plan->vmax_ref, .ampv = d.ampv});
    // Equality here means that the default time fits without lengthening the frame. It also keeps
    // the integer product below small: at most 2111 lines of 65535 clocks, about 138 million, well
    // inside 32 bits.
    EXPECT_EQ(t.vmax, plan->vmax_ref) << c.profile.name;
    EXPECT_GE(t.shs, c.profile.shs_min) << c.profile.name;
    EXPECT_FALSE(t.block_vmax.has_value()) << c.profile.name;
    // The exposure the registers give is the one asked for, to within a line.
    const double exposed = (t.vmax - t.shs) * t.hmax * t.clock_period_us;
    // A shutter placed early adds its offset to the exposure, so the tolerance grows by that many
    // lines. In the FICUS row above, 464.4 lines were asked for and 992 - 526 = 466 given, which
    // is more than a single line over.
    EXPECT_NEAR(exposed, d.time_us, t.hmax * t.clock_period_us * (1.0 + c.profile.shs_offset_lines)) << c.profile.name;
  }
}

}  // namespace
