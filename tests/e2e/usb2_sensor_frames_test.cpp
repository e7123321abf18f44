// The USB2 cameras on the 16-bit-register sensors through the exports: every type delivers a
// single frame of exactly its reported format (full frame, a stream-mode window, 16 bits where
// offered) and nothing past it, byte for byte the sensor's pattern where the case says how.
// One table: a model's rows sit together.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/usb2_rig.h"
#include "zorvex.h"

namespace {

using zv::test::Usb2Camera;
using zv::test::Usb2Frame;

// What the delivered image holds, in terms of the sensor's pattern from the region's first pixel.
enum class Content {
  Size,           // only the size is checked
  Samples8,       // the 8-bit samples
  Widened8,       // the 8-bit samples as high bytes, every low byte 0
  Samples12Left,  // the 12-bit samples left-aligned, little-endian
  // A demosaiced 8-bit frame widened whole: three channels, every low byte 0, and each pixel
  // keeps its own colour's sample in one channel.
  DebayeredWidened,
};

struct SensorFrameCase {
  const char* model;
  uint8_t streammode;
  uint32_t bits;  // asked of SetZORVEXBitsMode
  uint32_t x, y, width, height;
  uint32_t bpp, channels;  // reported
  Content content;
  bool guide_mode_off = false;
  bool debayer = false;
};

std::string Name(const SensorFrameCase& c) {
  return std::string(c.model) + (c.streammode == 1 ? " stream " : " single ") + std::to_string(c.bits) + " bits " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) + "," +
         std::to_string(c.y) + (c.debayer ? " debayered" : "");
}

// The frame number whose pattern gives the image's first sample (12-bit: the left-aligned word).
std::optional<uint64_t> FrameNumber(const zv::sim::Usb2CmosModel& model, const SensorFrameCase& c,
                                    const Usb2Frame& f) {
  for (uint64_t n = 0; n <= model.next_frame_number(); ++n) {
    const bool fits = c.content == Content::Samples12Left
                          ? static_cast<uint16_t>(model.sample12(c.x, c.y, n) << 4) ==
                                static_cast<uint16_t>(f.bytes[0] | f.bytes[1] << 8)
                          : model.sample8(c.x, c.y, n) == (c.content == Content::Samples8 ? f.bytes[0] : f.bytes[1]);
    if (fits) return n;
  }
  return std::nullopt;
}

void ExpectPattern(const zv::sim::Usb2CmosModel& model, const SensorFrameCase& c, const Usb2Frame& f) {
  if (c.content == Content::Size) return;
  if (c.content == Content::DebayeredWidened) {
    for (size_t i = 0; i < f.image_bytes(); i += 2) ASSERT_EQ(f.bytes[i], 0) << "low byte of sample " << i / 2;
    // A frame of the stream whose every pixel keeps its sample in one of its channels.
    for (uint64_t n = 0; n <= model.next_frame_number(); ++n) {
      bool all = true;
      for (uint32_t y = 1; y + 1 < c.height && all; y += 7)
        for (uint32_t x = 1; x + 1 < c.width && all; x += 5) {
          const uint8_t s = model.sample8(c.x + x, c.y + y, n);
          const size_t at = (size_t{y} * c.width + x) * 3 * 2;
          all = f.bytes[at + 1] == s || f.bytes[at + 3] == s || f.bytes[at + 5] == s;
        }
      if (all) return;
    }
    ADD_FAILURE() << "no frame of the stream keeps its samples";
    return;
  }
  const std::optional<uint64_t> n = FrameNumber(model, c, f);
  ASSERT_TRUE(n.has_value()) << "no frame number fits the first sample";
  std::vector<uint8_t> expected;
  if (c.content == Content::Samples12Left) {
    expected = zv::test::region12_left(model, c.x, c.y, c.width, c.height, *n);
  } else {
    expected = zv::test::region8(model, c.x, c.y, c.width, c.height, *n);
    if (c.content == Content::Widened8) expected = zv::test::widened(expected);
  }
  ASSERT_EQ(expected.size(), f.image_bytes());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin())) << "the sensor's pattern";
}

class Usb2SensorFrames : public Usb2Camera {};

TEST_F(Usb2SensorFrames, EachTypeDeliversItsReportedFormatAndNothingPastIt) {
  // Single-frame mode reads the whole sensor and cuts the region; stream mode reads the smallest
  // window that holds it (a region at x = 1000 is cut at column 40 of the window at 960).
  const SensorFrameCase cases[] = {
      {"LARK_M", 0, 8, 0, 0, 1280, 960, 8, 1, Content::Samples8},
      {"LARK_M", 0, 16, 0, 0, 1280, 960, 16, 1, Content::Widened8},
      {"LARK_M", 0, 16, 100, 60, 640, 480, 16, 1, Content::Samples12Left, true},
      {"LARK_M", 1, 8, 1000, 0, 200, 100, 8, 1, Content::Samples8},
      {"LARK_M", 1, 16, 300, 200, 700, 300, 16, 1, Content::Samples12Left},
      {"LARK_C", 1, 8, 0, 0, 1280, 960, 8, 1, Content::Samples8},
      {"LARK_C", 1, 8, 1000, 0, 200, 100, 8, 1, Content::Samples8},
      {"LARK_C", 1, 16, 64, 32, 1000, 700, 16, 1, Content::Samples12Left},
      {"LARK_C", 0, 16, 0, 0, 1280, 960, 16, 3, Content::DebayeredWidened, false, true},
      {"POLARWISP", 1, 8, 0, 0, 1280, 960, 8, 1, Content::Samples8},
      {"POLARWISP", 1, 8, 500, 400, 320, 240, 8, 1, Content::Samples8},
      {"EGRET", 1, 8, 1000, 0, 200, 100, 8, 1, Content::Samples8},
      {"EGRET", 1, 16, 980, 50, 300, 200, 16, 1, Content::Samples12Left},
      {"EGRET", 0, 8, 0, 0, 1280, 960, 8, 1, Content::Samples8},
      {"EGRET", 0, 16, 100, 60, 640, 480, 16, 1, Content::Widened8},
      {"MARTIN_C", 1, 8, 40, 16, 640, 480, 8, 1, Content::Samples8},
      {"MARTIN_C", 1, 16, 500, 300, 200, 200, 16, 1, Content::Samples12Left},
      {"MARTIN_C", 0, 8, 0, 0, 728, 512, 8, 1, Content::Samples8},
  };
  for (const SensorFrameCase& c : cases) {
    SCOPED_TRACE(Name(c));
    Open(c.model);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, c.streammode), ZORVEX_SUCCESS);
    if (c.guide_mode_off) {
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GUIDEMODE, 0), ZORVEX_SUCCESS);
    }
    if (c.debayer) {
      ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), ZORVEX_SUCCESS);
    }
    ASSERT_EQ(SetZORVEXBitsMode(handle_, c.bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.width, c.height), ZORVEX_SUCCESS);
    const Usb2Frame f = Single();
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, c.width);
    EXPECT_EQ(f.h, c.height);
    EXPECT_EQ(f.bpp, c.bpp);
    EXPECT_EQ(f.channels, c.channels);
    ASSERT_TRUE(f.nothing_past_image()) << "nothing written past the reported image";
    ExpectPattern(model(), c, f);
    TearDown();
  }
}

TEST_F(Usb2SensorFrames, AfterAWindowChangeTheNextLiveFramesHaveTheNewSize) {
  Open("LARK_C");
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  Usb2Frame f = Live();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 640u);
  const SensorFrameCase next{"LARK_C", 1, 8, 1000, 0, 200, 100, 8, 1, Content::Samples8};
  ASSERT_EQ(SetZORVEXResolution(handle_, next.x, next.y, next.width, next.height), ZORVEX_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    f = Live();
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, next.width);
    EXPECT_EQ(f.h, next.height);
    ExpectPattern(model(), next, f);
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(Usb2SensorFrames, TheTemperatureIsTheByteAfterEachFramesEndMarker) {
  Open("LARK_M");
  model().set_temperature(-7);
  ASSERT_EQ(Single().result, ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_CHIPTEMP), -7.0);
}

}  // namespace
