// The exposure rule of the FPGA-sequenced sensors against hand-worked numbers.
#include <gtest/gtest.h>

#include <vector>

#include "cameras/usb3/sequenced_exposure.h"

namespace {

namespace sq = zv::sequenced;

// Both floors are 1, so shr 1 is still a short exposure and shr 0 is a long one. A long exposure
// sends long_shutter_line as its shutter line.
constexpr sq::ExposureRule kPlain{.min_shr_single = 1, .min_shr_stream = 1, .long_shutter_line = 1,
                                  .short_sensor_mode = 0};
// With long_takes_shutter_line a long exposure also keeps that line as its shr: -11616 is
// calculated but 1 is kept.
constexpr sq::ExposureRule kTakesLine{.long_shutter_line = 1, .long_takes_shutter_line = true, .short_sensor_mode = 12};
// The shutter line sent is halved and counted from the floor of 5: shr 5 goes out as 0 and shr 99
// as (99 - 5) / 2 = 47.
constexpr sq::ExposureRule kHalved{.min_shr_single = 5, .min_shr_stream = 5, .halved_shutter_line = true,
                                   .long_shutter_line = 0};
// The floors differ, so the same shr 1 is short for a single frame and long in a stream. Without
// shadows each exposure has to be programmed, even an equal one.
constexpr sq::ExposureRule kStreamFloor{.min_shr_single = 1, .min_shr_stream = 2, .shadows = false};

// 2250 clocks of 1/37.5 us by 5050 lines: a 303000 us frame.
constexpr sq::ExposureInput frame5050(double t, bool stream = false) { return {t, 2250, 5050, 1.0 / 37.5, stream}; }
// One line is 10 us, a frame 100 lines.
constexpr sq::ExposureInput lines100(double t, bool stream = false) { return {t, 10, 100, 1.0, stream}; }

// shr is the frame's lines less the exposure in lines: 100000 us at 60 us a line is 1666.7, and
// 5050 less that gives 3383. sleepframes is the exposure in whole frames: 1000000 / 303000 gives
// 3.
struct Case {
  const char* name;
  sq::ExposureRule rule;
  sq::ExposureInput in;
  int32_t shr, shr_kept;
  uint32_t sleepframes;
  bool long_exposure;
  // sleep_sent is 1 for a short exposure and at least 2 for a long one, with 65534 as its ceiling;
  // frames is one more, so it still fits in 16 bits.
  uint16_t shutter_line, sleep_sent, frames;
  bool clamped = false;
};

TEST(SequencedExposure, RuleTable) {
  const std::vector<Case> cases = {
      {"100 ms in one frame", kPlain, frame5050(100000), 3383, 3383, 0, false, 3383, 1, 2, false},
      {"1 s over three frames", kPlain, frame5050(1000000), -11616, -11616, 3, true, 1, 3, 4, false},
      {"20 ms on 720 x 3500", kTakesLine, {20000, 720, 3500, 1.0 / 16.67, false}, 3036, 3036, 0, false, 3036, 1, 2, false},
      {"shr 0 is long", kPlain, lines100(1000), 0, 0, 1, true, 1, 2, 3, false},
      {"shr 1 is short", kPlain, lines100(990), 1, 1, 0, false, 1, 1, 2, false},
      {"long sets shr 1", kTakesLine, frame5050(1000000), -11616, 1, 3, true, 1, 3, 4, false},
      {"negative is long", kPlain, lines100(-50), 105, 105, 0, true, 1, 2, 3, false},
      {"halved: shr 4 long", kHalved, lines100(960), 4, 4, 0, true, 0, 2, 3, false},
      {"halved: shr 5 short", kHalved, lines100(950), 5, 5, 0, false, 0, 1, 2, false},
      {"halved: shr 99", kHalved, lines100(10), 99, 99, 0, false, 47, 1, 2, false},
      {"shr 1 single short", kStreamFloor, lines100(990), 1, 1, 0, false, 1, 1, 2, false},
      {"shr 1 stream long", kStreamFloor, lines100(990, true), 1, 1, 0, true, 1, 2, 3, false},
      {"65534 frames fit", kPlain, lines100(65534.0 * 1000 + 500), -6553350, -6553350, 65534, true, 1, 65534, 65535, false},
      {"65535 frames clamp", kPlain, lines100(65535.0 * 1000), -6553400, -6553400, 65535, true, 1, 65534, 65535, true},
      {"far beyond clamps", kPlain, lines100(1e13), INT32_MIN, INT32_MIN, UINT32_MAX,
       true, 1, 65534, 65535, true},
  };
  for (const Case& c : cases) {
    const sq::Exposure e = sq::expose(c.rule, c.in);
    EXPECT_EQ(e.shr, c.shr) << c.name;
    EXPECT_EQ(e.shr_kept, c.shr_kept) << c.name;
    EXPECT_EQ(e.sleepframes, c.sleepframes) << c.name;
    EXPECT_EQ(e.long_exposure, c.long_exposure) << c.name;
    EXPECT_EQ(e.shutter_line, c.shutter_line) << c.name;
    EXPECT_EQ(e.sleep_frames_sent, c.sleep_sent) << c.name;
    EXPECT_EQ(e.frames, c.frames) << c.name;
    EXPECT_EQ(e.clamped, c.clamped) << c.name;
  }
}

// A frame length whose clock count passes 32 bits is taken as the firmware's counter holds it.
TEST(SequencedExposure, FrameClocksWrapAt32Bits) {
  // 65536 x 65537 is 2^32 + 65536, so 65536 clocks remain after the wrap. Unwrapped, the exposure
  // would be shorter than one frame and sleepframes would be 0.
  const sq::Exposure e = sq::expose(kPlain, {1e6, 65536, 65537, 1.0, false});
  EXPECT_EQ(e.sleepframes, 15u);  // 1e6 / 65536, not 1e6 / 4295032832
}

TEST(SequencedExposure, ShadowsHoldBackAnEqualExposure) {
  const sq::Exposure e = sq::expose(kPlain, frame5050(100000));
  // Empty shadows stand for nothing programmed yet, so the first exposure has to go out.
  EXPECT_TRUE(sq::must_program(kPlain, e, {}));
  EXPECT_FALSE(sq::must_program(kPlain, e, {e.shr, e.sleepframes}));
  // A change in sleepframes alone is enough to program again, even with the same shr.
  EXPECT_TRUE(sq::must_program(kPlain, e, {e.shr, e.sleepframes + 1}));
  EXPECT_TRUE(sq::must_program(kStreamFloor, e, {e.shr, e.sleepframes}));
}

}  // namespace
