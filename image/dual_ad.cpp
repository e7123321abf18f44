// Cuts the band between the two read-outs of a dual-readout CCD frame and checks that both halves
// carry light.
#include <climits>
#include <cstring>
#include <opencv2/core.hpp>

#include "image/image_ops.h"
#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {

int32_t EqualizeDualADLevels(image::FrameView view, image::Region band) {
  uint8_t* frame = view.data;
  const uint32_t width = view.width, height = view.height, depth = view.bits;
  const uint32_t bandx = band.x, bandwidth = band.width;
  if (depth != 8 && depth != 16) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|EqualizeDualADLevels|depth %u refused", depth);
    return -1;
  }
  if (bandx > width || bandwidth > width - bandx || width > INT_MAX || height > INT_MAX) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|EqualizeDualADLevels|band %u + %u outside width %u", bandx, bandwidth,
                      width);
    return -1;
  }
  const size_t bytes = depth / 8;
  if (!pixel::buffer_fits("ZORBASE", "EqualizeDualADLevels", "frame", frame, view.bytes,
                          pixel::frame_bytes(width, height, bytes)))
    return -1;
  if (width == 0 || height == 0) return -1;  // no light in parts that do not exist

  const cv::Mat image(static_cast<int>(height), static_cast<int>(width), depth == 8 ? CV_8UC1 : CV_16UC1, frame);
  const uint32_t right_x = bandx + bandwidth;
  const uint32_t right_w = width - right_x;
  auto mean_of = [&](uint32_t x, uint32_t w) {
    return w == 0 ? 0.0 : cv::mean(image(cv::Rect(int(x), 0, int(w), int(height))))[0];
  };
  const int32_t result = mean_of(0, bandx) <= 1.0 || mean_of(right_x, right_w) <= 1.0 ? -1 : 0;

  // Packed rows of width - bandwidth samples, moved in place from the top: output row r never
  // reaches past the start of input row r, so nothing is overwritten before it is read.
  const size_t in_row = size_t{width} * bytes;
  const size_t out_row = (size_t{width} - bandwidth) * bytes;
  for (size_t r = 0; r < height; ++r) {
    uint8_t* out = frame + r * out_row;
    const uint8_t* in = frame + r * in_row;
    std::memmove(out, in, size_t{bandx} * bytes);
    std::memmove(out + size_t{bandx} * bytes, in + size_t{right_x} * bytes, size_t{right_w} * bytes);
  }
  return result;
}

}  // namespace zv
