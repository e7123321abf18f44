// The frame-number text drawn into a raw frame: the same strokes cv::putText draws on a copy, at 8
// and 16 bits and at each caller's point; frames it cannot hold are left alone.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "image/frame_number_text.h"

namespace {

using zv::image::TextStyle;

// The frame must be at least 4 bytes long, because the number goes into the first four, most
// significant byte first, at either depth: 258 is stored as 00 00 01 02.
std::vector<uint8_t> frame_with_number(uint32_t width, uint32_t height, uint32_t bits, uint32_t number) {
  std::vector<uint8_t> raw(size_t{width} * height * bits / 8, 0x10);
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<uint8_t>(number >> (24 - 8 * i));
  return raw;
}

TEST(FrameNumberText, DrawsWhatPutTextDrawsAtEachDepthAndPoint) {
  const struct {
    uint32_t bits;
    uint32_t number;
    const char* text;
    TextStyle style;
  } cases[] = {
      {8, 258, "258", {.x = 8, .y = 12, .face = zv::image::kHersheyComplex, .scale = 0.5}},
      {16, 0x12345678, "305419896", {.x = 8, .y = 12, .face = zv::image::kHersheyComplex, .scale = 0.5}},
      {16, 7, "7", {.x = 50, .y = 82, .face = zv::image::kHersheyComplex, .scale = 0.5}},
      // Most significant bit set: the text is the signed value.
      {8, 0xFFFFFFFE, "-2", {.x = 8, .y = 12, .face = zv::image::kHersheyComplex, .scale = 1.0, .value = 200}},
  };
  for (const auto& c : cases) {
    // The number stays in the frame as pixel data, so both copies start with the same bytes and
    // the comparison covers them too.
    std::vector<uint8_t> raw = frame_with_number(160, 100, c.bits, c.number);
    std::vector<uint8_t> expected = raw;
    // The Mat wraps the memory of expected without copying it, so putText draws straight into that
    // vector.
    cv::Mat image(100, 160, c.bits == 8 ? CV_8UC1 : CV_16UC1, expected.data());
    cv::putText(image, c.text, cv::Point(c.style.x, c.style.y), cv::FONT_HERSHEY_COMPLEX, c.style.scale,
                cv::Scalar(c.style.value), 1, cv::LINE_8);
    // Makes sure the reference really has strokes in it. If putText had drawn nothing, a function
    // that did nothing would pass too.
    ASSERT_NE(expected, raw) << c.text;
    zv::image::draw_frame_number({.data = raw.data(), .bytes = raw.size(), .width = 160, .height = 100, .bits = c.bits},
                                 c.style);
    EXPECT_EQ(raw, expected) << c.text;
  }
}

TEST(FrameNumberText, AFrameItCannotHoldIsLeftAlone) {
  const TextStyle style{.x = 8, .y = 12, .face = zv::image::kHersheyComplex, .scale = 0.5};
  std::vector<uint8_t> raw = frame_with_number(160, 100, 16, 1);
  const std::vector<uint8_t> before = raw;
  // raw is 32000 bytes long. The 80-column frames need at most 16000 of them, so they are refused
  // for their depth or channel count and not for lack of room.
  const zv::image::FrameView cases[] = {
      {.data = raw.data(), .bytes = raw.size() - 1, .width = 160, .height = 100, .bits = 16},  // buffer short
      {.data = raw.data(), .bytes = raw.size(), .width = 80, .height = 100, .bits = 12},       // depth
      {.data = raw.data(), .bytes = raw.size(), .width = 80, .height = 100, .bits = 8, .channels = 2},
      {.data = raw.data(), .bytes = raw.size(), .width = 0, .height = 100, .bits = 8},
      {.data = raw.data(), .bytes = 3, .width = 1, .height = 1, .bits = 8},  // no number
  };
  for (const auto& frame : cases) zv::image::draw_frame_number(frame, style);
  // This frame is a valid one that fits its buffer, so the null text is the reason nothing is
  // drawn.
  zv::image::draw_text({.data = raw.data(), .bytes = raw.size(), .width = 160, .height = 100, .bits = 16}, nullptr,
                       style);
  // Nothing is returned by which a refusal could be seen, so the unchanged bytes are the evidence
  // for all these calls.
  EXPECT_EQ(raw, before);
}

}  // namespace
