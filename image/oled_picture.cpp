#include "image/oled_picture.h"

#include <array>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/byte_order.h"

namespace zv::image {
namespace {

constexpr double kOledWhite = 255.0;
constexpr int kOledBannerRows = 12;

// The two stored backgrounds: a band of the banner colour over the top rows, a one-pixel rule of a
// lighter tone under it, black below.
struct OledBanner {
  std::array<uint8_t, 3> band, rule;  // blue, green, red
};
constexpr OledBanner kOledBannerTwoLines{{160, 64, 0}, {255, 160, 64}};
constexpr OledBanner kOledBannerOneLine{{0, 96, 192}, {64, 176, 255}};

void draw_oled_background(cv::Mat& picture, OledBackground background) {
  picture.setTo(cv::Scalar::all(0));
  if (background == OledBackground::kBlack) return;
  const OledBanner& banner = background == OledBackground::kBannerTwoLines ? kOledBannerTwoLines : kOledBannerOneLine;
  auto colour = [](const std::array<uint8_t, 3>& c) { return cv::Scalar(c[0], c[1], c[2]); };
  picture.rowRange(0, kOledBannerRows).setTo(colour(banner.band));
  picture.row(kOledBannerRows).setTo(colour(banner.rule));
}

}  // namespace

int32_t bgr_to_bgr565_msb_first(ConstFrameView bgr, Bytes out) {
  if (bgr.data == nullptr || bgr.bits != 8 || bgr.channels != 3 || bgr.width == 0 || bgr.height == 0) return -1;
  const size_t pixels = size_t{bgr.width} * bgr.height;
  if (bgr.bytes < pixels * 3 || out.size() != pixels * 2) return -1;
  const cv::Mat src(static_cast<int>(bgr.height), static_cast<int>(bgr.width), CV_8UC3, const_cast<uint8_t*>(bgr.data));
  // A header of the converted type and size over `out`: cvtColor writes there, nothing is allocated.
  cv::Mat dst(static_cast<int>(bgr.height), static_cast<int>(bgr.width), CV_8UC2, out.data());
  // One step from blue-green-red: the same pixels as the round trip through red-green-blue.
  cv::cvtColor(src, dst, cv::COLOR_BGR2BGR565);
  SWIFT_MSBLSB16BITS(FrameView{.data = out.data(), .bytes = out.size(), .width = bgr.width, .height = bgr.height,
                               .bits = 16});
  return 0;
}

int32_t draw_oled_picture(OledBackground background, std::span<const OledText> texts, bool flip_both, Bytes out) {
  if (out.size() != kOledPictureBytes) return -1;
  std::array<uint8_t, size_t{kOledWidth} * kOledHeight * 3> bgr{};
  cv::Mat picture(kOledHeight, kOledWidth, CV_8UC3, bgr.data());
  draw_oled_background(picture, background);
  const FrameView view{.data = bgr.data(), .bytes = bgr.size(), .width = kOledWidth, .height = kOledHeight, .bits = 8,
                       .channels = 3};
  for (const OledText& line : texts) {
    TextStyle style = line.style;
    style.value = kOledWhite;
    style.connectivity = 4;
    draw_text(view, line.text, style);
  }
  if (flip_both) cv::flip(picture, picture, -1);
  return bgr_to_bgr565_msb_first(view, out);
}

}  // namespace zv::image
