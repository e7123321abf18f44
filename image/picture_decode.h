// Decoding a picture held in memory (any format the image codecs read) to 8-bit grey.
#pragma once

#include <opencv2/core.hpp>

namespace zv {

// The picture `encoded` holds, one 8-bit channel; empty when nothing decodes, or when the codecs
// cannot be loaded (logged once).
cv::Mat decode_grey_picture(const cv::Mat& encoded);

}  // namespace zv
