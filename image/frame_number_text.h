// Text drawn into a frame with the Hershey fonts: the library's one text function, used for the
// frame number some cameras write over the first four bytes of a raw frame (drawn as decimal text
// so that it shows in the image) and for the pictures of the small OLED displays. Drawn in place
// through an OpenCV header over the frame: nothing is allocated and the frame keeps the text.
#pragma once

#include <cstdint>

#include "image/frame_view.h"

namespace zv::image {

// Hershey faces (cv::HersheyFonts), so that callers need no OpenCV header.
inline constexpr int32_t kHersheySimplex = 0;
inline constexpr int32_t kHersheyDuplex = 2;
inline constexpr int32_t kHersheyComplex = 3;
inline constexpr int32_t kHersheyTriplex = 4;

// Where and how the text goes: the left end of its baseline, a Hershey font face, its scale, the
// sample value of its strokes in every channel, and how their one-pixel lines connect (8 or 4,
// cv::LineTypes).
struct TextStyle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t face = 0;
  double scale = 1.0;
  double value = 255.0;
  int32_t connectivity = 8;
};

// Draws `text` into an 8- or 16-bit frame of one or three interleaved channels (samples in the
// frame's own byte order: a 16-bit frame most significant byte first takes value 255 as 0x00FF
// read that way). Another depth or channel count, a frame the buffer does not hold, or a null
// text draws nothing.
void draw_text(FrameView frame, const char* text, const TextStyle& style);

// The frame number: the first four bytes, most significant first, as signed decimal text.
void draw_frame_number(FrameView frame, const TextStyle& style);

}  // namespace zv::image
