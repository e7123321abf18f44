/*
 * Draws text straight into a frame's own samples, including the number held in its first four
 * bytes. draw_frame_number decodes those bytes and passes the string to draw_text, which checks
 * the frame and style and returns without drawing when one is unsupported.
 */
#include "image/frame_number_text.h"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace zv::image {

// The header gives the faces as plain numbers; a mismatch with OpenCV stops the build.
static_assert(kHersheySimplex == cv::FONT_HERSHEY_SIMPLEX && kHersheyDuplex == cv::FONT_HERSHEY_DUPLEX &&
              kHersheyComplex == cv::FONT_HERSHEY_COMPLEX && kHersheyTriplex == cv::FONT_HERSHEY_TRIPLEX);

void draw_text(FrameView frame, const char* text, const TextStyle& style) {
  if (text == nullptr || frame.data == nullptr || (frame.channels != 1 && frame.channels != 3)) return;
  if (frame.bits != 8 && frame.bits != 16) return;
  if (style.connectivity != cv::LINE_4 && style.connectivity != cv::LINE_8) return;
  const uint64_t bytes = uint64_t{frame.width} * frame.height * frame.channels * (frame.bits / 8);
  if (frame.width == 0 || frame.height == 0 || bytes > frame.bytes) return;
  // A header over the frame: the strokes land in the frame itself.
  const int type = CV_MAKETYPE(frame.bits == 8 ? CV_8U : CV_16U, static_cast<int>(frame.channels));
  cv::Mat image(static_cast<int>(frame.height), static_cast<int>(frame.width), type, frame.data);
  cv::putText(image, text, cv::Point(style.x, style.y), style.face, style.scale, cv::Scalar::all(style.value), 1,
              style.connectivity);
}

void draw_frame_number(FrameView frame, const TextStyle& style) {
  if (frame.data == nullptr || frame.bytes < 4) return;
  const uint8_t* b = frame.data;
  // Decoded before drawing, since strokes may land on these bytes. 00 00 01 02 gives 258 and FF FF
  // FF FF gives -1.
  const uint32_t number = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(number));
  draw_text(frame, text, style);
}

}  // namespace zv::image
