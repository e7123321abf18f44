// The histogram picture: red bars of the high-byte histogram of a 16-bit frame, drawn at 256 x 100
// and resized to 192 x 130.
#include <algorithm>
#include <array>
#include <utility>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/image_ops.h"
#include "image/pixel_loop.h"

namespace zv {
namespace {

constexpr int kBars = 256;
constexpr int kBarHeight = 100;

// Counts of the high bytes. Four interleaved tables keep a run of equal samples (a dark frame) from
// waiting on its own last increment.
std::array<uint64_t, kBars> count_high_bytes(const uint8_t* src16, uint64_t pixels) {
  std::array<std::array<uint32_t, kBars>, 4> part{};
  std::array<uint64_t, kBars> total{};
  // Flushed before a 32-bit count could wrap.
  constexpr uint64_t kFlush = uint64_t{1} << 30;
  uint64_t i = 0;
  while (i < pixels) {
    const uint64_t end = std::min(pixels, i + kFlush);
    for (; i + 4 <= end; i += 4)
      for (unsigned t = 0; t < 4; ++t) ++part[t][src16[2 * (i + t) + 1]];
    for (; i < end; ++i) ++part[0][src16[2 * i + 1]];
    for (auto& p : part)
      for (int b = 0; b < kBars; ++b) total[b] += std::exchange(p[b], 0);
  }
  return total;
}

}  // namespace

void HistInfo(image::ConstFrameView frame, image::Bytes out) {
  const auto pixels = pixel::samples16("HistInfo", frame);
  if (!pixels || !pixel::buffer_fits("ZORBASE", "HistInfo", "picture", out.data(), out.size(), kHistPictureBytes))
    return;
  const auto count = count_high_bytes(frame.data, *pixels);
  // Bin 255 (saturated pixels) does not set the scale.
  uint64_t max = *std::max_element(count.begin(), count.end() - 1);
  if (max == 0) max = 1;
  cv::Mat bars(kBarHeight, kBars, CV_8UC3, cv::Scalar::all(0));
  for (int i = 0; i < kBars; ++i) {
    // 64-bit product: a bin of a large frame holds more than 2^24 samples.
    const uint64_t h = count[i] * 256 / max;
    cv::line(bars, cv::Point(i, kBarHeight), cv::Point(i, kBarHeight - static_cast<int>(h)), cv::Scalar(0, 0, 255),
             1, cv::LINE_8);
  }
  cv::Mat picture(kHistPictureHeight, kHistPictureWidth, CV_8UC3, out.data());
  // The header over the caller's buffer has the result's size and type, so resize writes into it.
  cv::resize(bars, picture, picture.size(), 0, 0, cv::INTER_CUBIC);
}

}  // namespace zv
