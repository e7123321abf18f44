// Automatic white balance: nudges the camera's red and blue towards a grey world, one step per
// frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <exception>

#include "camera/three_a.h"
#include "camera/three_a_steps.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv::three_a {
namespace {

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

bool global_white_balance(const cv::Mat& image, double* red_ratio, double* blue_ratio) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return false;
  if (image.channels() == 1) {
    *red_ratio = 1.0;
    *blue_ratio = 1.0;
    return true;
  }
  cv::Scalar means;
  try {
    cv::Mat reduced;
    reduced.create(kReducedHeight, kReducedWidth, image.type());
    cv::resize(image, reduced, reduced.size(), 0, 0, cv::INTER_NEAREST);
    means = cv::mean(reduced);
  } catch (const std::exception&) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|GetGlobalWhiteBalance could noet create evImg");
    return false;
  }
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

}  // namespace zv::three_a

namespace zv {

// The current values are read first, as the controls would be; a frame without ratios then
// changes nothing.
void auto_white_balance_step(ZORBASE& camera, uint64_t handle, image::ConstFrameView frame) {
  const double red = camera.GetChipWBRed(handle);
  const double blue = camera.GetChipWBBlue(handle);
  cv::Mat image;
  double red_ratio = 1.0;
  double blue_ratio = 1.0;
  if (!three_a::frame_header(frame, &image) || !three_a::global_white_balance(image, &red_ratio, &blue_ratio)) return;
  camera.SetChipWBBlue(handle, blue + three_a::white_balance_step(blue_ratio));
  camera.SetChipWBRed(handle, red + three_a::white_balance_step(red_ratio));
}

}  // namespace zv
