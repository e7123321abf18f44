// The OLED pictures: the display's pixel format (BGR565, most significant byte first), the text
// and banner layouts over 96 x 64, and the half turn of the two-line layout.
#include <gtest/gtest.h>

#include <array>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "image/oled_picture.h"

namespace {

using zv::image::kOledPictureBytes;
using zv::image::OledBackground;
using zv::image::OledText;

using OledBytes = std::vector<uint8_t>;

// Each case puts its colour in the first pixel and black in the second, so the expected output is
// the two colour bytes followed by two zeros. After the table come two refusals.
TEST(OledPicture, ConvertsBlueGreenRedToBgr565MostSignificantByteFirst) {
  struct Case {
    uint8_t b, g, r;
    uint8_t hi, lo;
  };
  // Blue and red keep their top five bits and green its top six. For {0x08, 0x04, 0x10}, blue
  // gives 1, green 1 << 5 = 0x20 and red 2 << 11 = 0x1000, together 0x1021.
  const Case cases[] = {
      {0, 0, 0, 0x00, 0x00},       {255, 255, 255, 0xFF, 0xFF}, {0, 0, 255, 0xF8, 0x00},  // red: high five bits
      {0, 255, 0, 0x07, 0xE0},     {255, 0, 0, 0x00, 0x1F},     // blue: low five bits
      {0x08, 0x04, 0x10, 0x10, 0x21},  // each channel's lowest kept bit
      {0x07, 0x03, 0x07, 0x00, 0x00},  // the dropped bits
  };
  for (const auto& c : cases) {
    // Two pixels, so a swap of pixels rather than of bytes would show.
    std::array<uint8_t, 6> bgr{c.b, c.g, c.r, 0, 0, 0};
    OledBytes out(4, 0xAA);
    ASSERT_EQ(zv::image::bgr_to_bgr565_msb_first(
                  {.data = bgr.data(), .bytes = bgr.size(), .width = 2, .height = 1, .bits = 8, .channels = 3}, out),
              0);
    EXPECT_EQ(out, (OledBytes{c.hi, c.lo, 0, 0})) << int(c.b) << " " << int(c.g) << " " << int(c.r);
  }
  std::array<uint8_t, 6> bgr{};
  // Two pixels need four bytes. With three the call must fail before it writes anything, which the
  // 0xAA fill shows.
  OledBytes short_out(3, 0xAA);
  EXPECT_EQ(zv::image::bgr_to_bgr565_msb_first(
                {.data = bgr.data(), .bytes = bgr.size(), .width = 2, .height = 1, .bits = 8, .channels = 3}, short_out),
            -1);
  EXPECT_EQ(short_out, OledBytes(3, 0xAA));
  // Here the output is large enough, so the channel count is what gets refused.
  OledBytes out(4);
  EXPECT_EQ(zv::image::bgr_to_bgr565_msb_first(
                {.data = bgr.data(), .bytes = bgr.size(), .width = 2, .height = 1, .bits = 8, .channels = 1}, out),
            -1);
}

// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. After a
// failed draw the caller therefore still gets a full-size buffer.
OledBytes oled_picture(OledBackground background, std::vector<OledText> texts, bool flip) {
  OledBytes out(kOledPictureBytes, 0xAA);
  EXPECT_EQ(zv::image::draw_oled_picture(background, texts, flip, out), 0);
  return out;
}

uint16_t oled_pixel(const OledBytes& p, uint32_t x, uint32_t y) {
  // For the last pixel, (95, 63), this is (63 * 96 + 95) * 2 = 12286, the last two of the 12288
  // bytes.
  const size_t at = (size_t{y} * zv::image::kOledWidth + x) * 2;
  return static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
}

TEST(OledPicture, DrawsWhiteTextAsPutTextDrawsItOverTheBackground) {
  // As in putText, y is the baseline of the text and not its top, so the letters stand on row 15.
  const zv::image::TextStyle style{.x = 0, .y = 15, .face = zv::image::kHersheySimplex, .scale = 0.4};
  const OledBytes picture = oled_picture(OledBackground::kBlack, {{"M42", style}}, false);
  ASSERT_EQ(picture.size(), 12288u);

  cv::Mat expected(64, 96, CV_8UC1, cv::Scalar(0));
  // LINE_4 does no smoothing, so the mask holds only 0 and 255 and each pixel must be either
  // 0x0000 or 0xFFFF.
  cv::putText(expected, "M42", cv::Point(0, 15), cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(255), 1, cv::LINE_4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 96; ++x)
      ASSERT_EQ(oled_pixel(picture, x, y), expected.at<uint8_t>(y, x) == 255 ? 0xFFFF : 0) << x << "," << y;

  // With no text every byte must turn from the 0xAA fill to 0, so the background is written in
  // full.
  EXPECT_EQ(oled_picture(OledBackground::kBlack, {}, false), OledBytes(kOledPictureBytes, 0));
  OledBytes wrong(kOledPictureBytes - 1, 0xAA);
  EXPECT_EQ(zv::image::draw_oled_picture(OledBackground::kBlack, {}, false, wrong), -1);
  EXPECT_EQ(wrong, OledBytes(kOledPictureBytes - 1, 0xAA));
}

TEST(OledPicture, BannersFillTheTopRowsOnBlackAndTheHalfTurnReversesThePixels) {
  for (const auto background : {OledBackground::kBannerOneLine, OledBackground::kBannerTwoLines}) {
    const OledBytes picture = oled_picture(background, {}, false);
    // The band's colour is not fixed here, only that it is not black and that row 5 has it from
    // edge to edge.
    const uint16_t band = oled_pixel(picture, 0, 0);
    EXPECT_NE(band, 0);
    for (uint32_t x = 0; x < 96; ++x) EXPECT_EQ(oled_pixel(picture, x, 5), band);
    for (uint32_t y = 20; y < 64; ++y)
      for (uint32_t x = 0; x < 96; ++x) ASSERT_EQ(oled_pixel(picture, x, y), 0) << x << "," << y;
  }
  EXPECT_NE(oled_picture(OledBackground::kBannerOneLine, {}, false),
            oled_picture(OledBackground::kBannerTwoLines, {}, false));

  // The baselines are the last rows of the upper and the lower half.
  const std::vector<OledText> texts = {{"Ha", {.x = 0, .y = 31, .face = zv::image::kHersheyTriplex, .scale = 0.5}},
                                       {"R 7", {.x = 0, .y = 63, .face = zv::image::kHersheyTriplex, .scale = 0.5}}};
  const OledBytes upright = oled_picture(OledBackground::kBannerTwoLines, texts, false);
  const OledBytes turned = oled_picture(OledBackground::kBannerTwoLines, texts, true);
  // Pixel (0, 0) must come from (95, 63). Whole 16-bit pixels are compared, so reversing the
  // buffer byte by byte would fail, because it also swaps the two bytes inside each pixel.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 96; ++x) ASSERT_EQ(oled_pixel(turned, x, y), oled_pixel(upright, 95 - x, 63 - y));
}

}  // namespace
