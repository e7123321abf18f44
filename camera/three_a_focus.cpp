// The focus measure: the Canny edge content of a 200 x 150 window of the frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <exception>

#include "camera/three_a.h"
#include "camera/three_a_steps.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv::three_a {
namespace {

// Scores sharpness as a single number. focus_measure lays a header over the frame and hands it to
// edge_content, which places the window, scales it into a working image, reduces that to grey and
// sums its edges. A rejected frame, a failed allocation or an OpenCV exception all end as 0, the
// same value a picture without edges gives.
constexpr int32_t kWindowWidth = 200;
constexpr int32_t kWindowHeight = 150;

// Makes a working image, logging `message` when it cannot be made.
bool make_image(cv::Mat& m, int32_t type, const char* message) {
  try {
    m.create(kWindowHeight, kWindowWidth, type);
    return true;
  } catch (const std::exception&) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|%s", message);
    return false;
  }
}

// The centre is held half a window from both ends: extent 640, window 200, centre 600 gives 540 -
// 100 = 440, so the window ends at 640. With extent 120 the sum falls to -80, and the final clamp
// makes it 0.
int32_t window_origin(int32_t extent, int32_t window, int32_t centre) {
  const int32_t half = window / 2;
  const int32_t origin = std::min(std::max(centre, half), extent - half) - half;
  return std::clamp(origin, 0, std::max(extent - window, 0));
}

}  // namespace

FocusWindow focus_window(int32_t image_width, int32_t image_height, int32_t centre_x, int32_t centre_y) {
  return {window_origin(image_width, kWindowWidth, centre_x), window_origin(image_height, kWindowHeight, centre_y),
          std::min(kWindowWidth, image_width), std::min(kWindowHeight, image_height)};
}

int64_t edge_content(const cv::Mat& image, int32_t centre_x, int32_t centre_y) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return 0;
  const FocusWindow w = focus_window(image.cols, image.rows, centre_x, centre_y);
  cv::Mat af, grey, edges;
  if (!make_image(af, image.type(), "GetFocusCandy failed create afImg")) return 0;
  if (image.channels() == 3 && !make_image(grey, CV_8UC1, "GetFocusCandy failed create greyImg")) return 0;
  if (!make_image(edges, CV_8UC1, "GetFocusCandy failed create edgeImg")) return 0;
  try {
    const cv::Mat window = image(cv::Rect(w.left, w.top, w.width, w.height));  // a header, no copy
    // A window cut short by a small image is stretched to 200 x 150 here, so the edge sum covers
    // 30000 pixels whatever the frame size.
    cv::resize(window, af, af.size(), 0, 0, cv::INTER_NEAREST);
    if (image.channels() == 3) {
      cv::cvtColor(af, grey, cv::COLOR_BGR2GRAY);
    } else {
      grey = af;
    }
    cv::Canny(grey, edges, 30, 100, 3);
    // An edge pixel counts 255 and the quotient is truncated: 39 edge pixels (9945) give 0, 40
    // (10200) give 1.
    return static_cast<int64_t>(cv::sum(edges)[0] / 10000);
  } catch (const std::exception& e) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|GetFocusCandy|%.128s", e.what());
    return 0;
  }
}

}  // namespace zv::three_a

namespace zv {

int64_t focus_measure(image::ConstFrameView frame, int32_t centre_x, int32_t centre_y) {
  cv::Mat image;
  return three_a::frame_header(frame, &image) ? three_a::edge_content(image, centre_x, centre_y) : 0;
}

}  // namespace zv
