// Frames of the generic USB3 camera through the exports, byte for byte against the simulator's
// frames put through the pipeline here: single frames as sent, live frames with their frame
// number drawn in; frames dropped after a change; the number drawn before the length check.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "camera/zorbase.h"
#include "cameras/usb3/kitecommon.h"
#include "kitecommon_rig.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::KiteCommonCamera;
using zv::test::Processing;

struct FrameCase {
  const char* name;
  uint32_t width, height;  // of the sensor's frame
  uint32_t bits;
  uint32_t bin;
  double brightness;
  bool debayer;
  bool gps;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

const zv::sim::GpsSetup kGps{.temp_number = 7,
                             .latitude = -3000000,
                             .longitude = 1200000,
                             .start = {1, 100, 999999},
                             .end = {1, 101, 5},
                             .now = {0, 0, 0},
                             .blocks = {{60, "$GPRMC,120000.00,A", std::nullopt}},
                             .first_sequence = 500};

class KiteCommonFrames : public KiteCommonCamera, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(KiteCommonFrames, SingleAndLiveFramesAreTheSensorsAfterThePipeline) {
  const FrameCase& c = GetParam();
  // Paced, so that the frame delivered is among the last few the sensor sent.
  zv::sim::Usb3ModelProfile sensor{.width = c.width, .height = c.height, .bits = static_cast<uint8_t>(c.bits),
                                   .frame_interval_ms = 20, .frame_counter = true, .stream_at_power_up = true};
  if (c.gps) sensor.gps = kGps;
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput(sensor, c.bin));
  EXPECT_EQ(SetZORVEXBitsMode(handle_, c.bits), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_BRIGHTNESS, c.brightness), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXDebayerOnOff(handle_, c.debayer ? 1 : 0), 0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GPS, c.gps ? 1 : 0), ZORVEX_SUCCESS);

  Processing p{.width = c.width, .height = c.height, .bits = c.bits, .bin = c.bin, .brightness = c.brightness,
               .debayer = c.debayer};
  if (c.gps) p.gps = kGps;
  // Demosaicing wins over the bins and delivers the whole region.
  const uint32_t out_w = c.debayer ? c.width : c.width / c.bin, out_h = c.debayer ? c.height : c.height / c.bin;
  const uint32_t channels = c.debayer ? 3 : 1;
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));

  uint64_t first = recent_frame();
  ASSERT_EQ(single(frame), 0);
  EXPECT_EQ(w_, out_w);
  EXPECT_EQ(h_, out_h);
  EXPECT_EQ(bpp_, c.bits);
  EXPECT_EQ(channels_, channels);
  EXPECT_TRUE(zv::test::matching_frame(p, frame.data(), first, newest_frame()))
      << "the single frame is no frame of the sensor's";

  // Live frames come in the order sent, each with its number drawn in.
  p.overlay = true;
  p.gps_kept = c.gps;
  first = recent_frame();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(next_live(frame), ZORVEX_SUCCESS);
    EXPECT_EQ(w_, out_w);
    EXPECT_EQ(h_, out_h);
    const std::optional<uint64_t> n = zv::test::matching_frame(p, frame.data(), first, newest_frame());
    ASSERT_TRUE(n) << "live frame " << i << " is no frame of the sensor's with its number drawn in";
    first = *n + 1;
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pipeline, KiteCommonFrames, ::testing::Values(
    FrameCase{"Samples16", 128, 96, 16, 1, 0.0, false, false},
    FrameCase{"Samples8", 128, 96, 8, 1, 0.0, false, false},
    FrameCase{"Brightness", 128, 96, 16, 1, 0.25, false, false},
    FrameCase{"Bins2x2", 128, 96, 16, 2, 0.0, false, false},
    FrameCase{"Bins2x2Samples8", 128, 96, 8, 2, 0.0, false, false},
    FrameCase{"Demosaic", 128, 96, 16, 1, 0.0, true, false},
    FrameCase{"DemosaicAtBins2x2", 128, 96, 8, 2, 0.0, true, false},
    FrameCase{"GpsRows", 128, 96, 16, 1, 0.0, false, true},
    FrameCase{"GpsRowsThroughBins", 128, 96, 16, 2, 0.1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(KiteCommonCamera, TheRegionIsTakenFromTheFramesOrigin) {
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput(
      {.width = 128, .height = 96, .frame_interval_ms = 20, .frame_counter = true, .stream_at_power_up = true}));
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 60, 128, 96), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  const uint64_t first = recent_frame();
  ASSERT_EQ(single(frame), 0);
  EXPECT_TRUE(zv::test::matching_frame({.width = 128, .height = 96}, frame.data(), first, newest_frame()));
}

// A change drops one frame: the live read answers its byte count, the next delivers.
TEST_F(KiteCommonCamera, AChangeDropsTheNextLiveFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput({.width = 128, .height = 96, .stream_at_power_up = true}));
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(next_live(frame), ZORVEX_SUCCESS);
  const uint32_t results[] = {128 * 96 * 2, ZORVEX_SUCCESS, ZORVEX_SUCCESS};
  camera().isgainupdate = 1;
  for (uint32_t expected : results) {
    uint32_t r = ZORVEX_ERROR;
    ASSERT_TRUE(zv::test::wait_until([&] { return (r = live(frame)) != ZORVEX_ERROR; }));
    EXPECT_EQ(r, expected);
  }
  EXPECT_EQ(camera().isgainupdate.load(), 0);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(KiteCommonCamera, ASingleFrameAfterAChangeIsTheSecondRead) {
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput(
      {.width = 128, .height = 96, .frame_interval_ms = 20, .frame_counter = true, .stream_at_power_up = true}));
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(single(frame), 0);
  // Small frames queue up by the dozen in the transfers a loaded reader has not parsed yet, so
  // the frame is placed after the one read before the change rather than by the sender's count.
  const std::optional<uint64_t> before = zv::test::matching_frame({.width = 128, .height = 96}, frame.data(), 0, newest_frame());
  ASSERT_TRUE(before) << "the first single frame is no frame of the sensor's";
  zv::test::LogCapture log;
  camera().isexposureupdate = 1;
  ASSERT_EQ(single(frame), 0);
  EXPECT_TRUE(log.contains("GetZORVEXSingleFrame|readnum 2 badframenum 1"));
  EXPECT_EQ(camera().isexposureupdate.load(), 0);
  EXPECT_TRUE(zv::test::matching_frame({.width = 128, .height = 96}, frame.data(), *before + 2, newest_frame()))
      << "the frame after the dropped one";
}

// The number goes into the raw frame before its length is looked at, so even a frame that is
// refused carries it: with nothing read, the cleared frame shows "0".
TEST_F(KiteCommonCamera, TheNumberIsDrawnBeforeTheLengthCheck) {
  ASSERT_NO_FATAL_FAILURE(OpenWithOutput({.width = 128, .height = 96, .stream_at_power_up = true}));
  model_->stream().stop();
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(live(frame), ZORVEX_ERROR);
  const Processing p{.width = 128, .height = 96};
  std::vector<uint8_t> expected(128 * 96 * 2, 0);
  zv::test::draw_number(expected, p, 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0xFF), 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), camera().rawbuffer));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// The number is the frame's first four bytes, big-endian, as decimal text at (50, 82).
TEST(KiteCommonOverlay, DrawsTheBigEndianNumberOfTheFirstFourBytes) {
  KITECOMMON camera;
  const struct {
    uint8_t head[4];
    uint32_t bits;
    uint32_t number;
  } cases[] = {{{0, 0, 1, 2}, 16, 258}, {{0, 0, 1, 2}, 8, 258}, {{0x12, 0x34, 0x56, 0x78}, 16, 0x12345678}};
  for (const auto& c : cases) {
    const Processing p{.width = 160, .height = 100, .bits = c.bits};
    camera.chipoutputsizex = p.width;
    camera.chipoutputsizey = p.height;
    camera.chipoutputbits = c.bits;
    std::vector<uint8_t> raw(size_t{p.width} * p.height * c.bits / 8, 0x10);
    std::copy(std::begin(c.head), std::end(c.head), raw.begin());
    const std::vector<uint8_t> undrawn = raw;
    std::vector<uint8_t> expected = raw;
    zv::test::draw_number(expected, p, c.number);
    ASSERT_NE(expected, undrawn);
    KITECOMMON::draw_frame_number(camera, {.width = p.width, .height = p.height, .wire_bits = c.bits}, raw);
    EXPECT_EQ(raw, expected) << c.number;
  }
  // A buffer shorter than the frame is left alone.
  std::vector<uint8_t> short_raw(100, 0);
  KITECOMMON::draw_frame_number(camera, {.width = 160, .height = 100, .wire_bits = 16}, short_raw);
  EXPECT_EQ(short_raw, std::vector<uint8_t>(100, 0));
}

// Without a stream reader live mode does not start, and the camera stays idle.
TEST(KiteCommonLive, WithoutAReaderTheStartFailsAndStaysIdle) {
  KITECOMMON camera;
  EXPECT_EQ(camera.BeginLiveExposure(0), -1);
  EXPECT_EQ(camera.flagquit.load(), 1);
  EXPECT_EQ(camera.islive.load(), 0);
}

}  // namespace
