// Automatic white balance: nudges red and blue towards a grey world, one step per frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/log_level.h"
#include "sdk/zorvex_3a.h"

namespace zv::three_a {
namespace {

using zv::kLogLevel;
constexpr int32_t kReducedWidth = 128;
constexpr int32_t kReducedHeight = 100;

struct Band {
  double upper;  // ratio <= upper
  int32_t step;
};
constexpr Band kBands[] = {{0.5, 10}, {0.7, 5}, {0.8, 2}, {0.9, 1}, {1.1, 0}, {1.2, -1}, {1.4, -2}, {1.8, -5}};
constexpr int32_t kStepAboveBands = -10;

}  // namespace

int32_t white_balance_step(double ratio) {
  for (const Band& band : kBands) {
    if (ratio <= band.upper) return band.step;
  }
  return kStepAboveBands;
}

}  // namespace zv::three_a

using namespace zv::three_a;

bool GetGlobalWhiteBalance(const cv::Mat& image, double* red_ratio, double* blue_ratio) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return false;
  if (image.channels() == 1) {
    *red_ratio = 1.0;
    *blue_ratio = 1.0;
    return true;
  }
  cv::Mat reduced;
  try {
    reduced.create(kReducedHeight, kReducedWidth, image.type());
  } catch (const cv::Exception&) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|GetGlobalWhiteBalance could noet create evImg");
    return false;
  }
  cv::resize(image, reduced, reduced.size(), 0, 0, cv::INTER_NEAREST);
  const cv::Scalar means = cv::mean(reduced);
  const int32_t blue = static_cast<int32_t>(means[0]);
  const int32_t green = static_cast<int32_t>(means[1]);
  const int32_t red = static_cast<int32_t>(means[2]);
  // Without green there is no ratio to balance against: a frame of pure red or blue light, or a
  // dark one, says nothing about the gains.
  if (green == 0) return false;
  *red_ratio = static_cast<double>(red) / green;
  *blue_ratio = static_cast<double>(blue) / green;
  return true;
}

int32_t AutoWhiteBalanceStep(uint64_t handle, const cv::Mat& image, int32_t /*unused*/, int32_t /*width*/,
                             int32_t /*height*/) {
  const double red = GetZORVEXParam(handle, CONTROL_WBRED);
  const double blue = GetZORVEXParam(handle, CONTROL_WBBLUE);
  double red_ratio = 1.0;
  double blue_ratio = 1.0;
  if (!GetGlobalWhiteBalance(image, &red_ratio, &blue_ratio)) return 0;
  SetZORVEXParam(handle, CONTROL_WBBLUE, blue + white_balance_step(blue_ratio));
  SetZORVEXParam(handle, CONTROL_WBRED, red + white_balance_step(red_ratio));
  return 0;
}
