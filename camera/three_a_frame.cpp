// The 3A steps work on OpenCV headers laid over the caller's frame: nothing is copied.
#include <opencv2/core.hpp>
#include <climits>

#include "camera/three_a_steps.h"

namespace zv::three_a {

bool frame_header(image::ConstFrameView frame, cv::Mat* header) {
  if (frame.data == nullptr || frame.bits != 8 || (frame.channels != 1 && frame.channels != 3)) return false;
  if (frame.width == 0 || frame.height == 0 || frame.width > INT_MAX || frame.height > INT_MAX) return false;
  // Below 2^62 * 3: no overflow.
  const uint64_t needed = uint64_t{frame.width} * frame.height * frame.channels;
  if (frame.bytes < needed) return false;
  *header = cv::Mat(static_cast<int>(frame.height), static_cast<int>(frame.width),
                    frame.channels == 3 ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(frame.data));
  return true;
}

}  // namespace zv::three_a
