// The pure pieces of the camera's automatic exposure, white balance and focus measure: the
// metering masks, one step of each loop for a measured value, the brightness mean, the channel
// ratios and the focus window. No camera here; camera/three_a.h drives a camera with them.
#pragma once

#include <cstdint>
#include <optional>

#include "image/frame_view.h"

namespace cv {
class Mat;
}

namespace zv::three_a {

constexpr int32_t kMaskSide = 100;   // the metering masks and the reduced exposure image
constexpr double kFullGain = 480.0;  // the gain sent at AGC_POS 100
constexpr double kMinExposureUs = 20.0;
constexpr double kMaxExposureUs = 6000000.0;

// The two metering masks: 100 x 100 bytes, 255 inside a disc near the centre, 0 outside.
const uint8_t* metering_mask_a();
const uint8_t* metering_mask_b();

// One step of each loop for a measured brightness m. The gain step gives the next AGC_POS and
// the exposure step the next AEC_POS (both clamped); false when m is in the target band.
bool gain_step(double agc_pos, double m, double* next);
bool exposure_step(double aec_pos, double m, double* next);

// What the loop has seen of the scene: the brightest position measured below the band and the
// darkest measured above it. Positions are a gain or an exposure, so brightness grows with them.
struct Bracket {
  struct Probe {
    double position, m;
  };
  std::optional<Probe> below, above;
};
// Where the loop goes from `position`, measured `m` (outside the band), when its step proposes
// `proposed`. A step that would land on the far side of the band, where the bracket has already
// seen it, is not taken: the loop stays on (or returns to) the side whose brightness was nearer
// the band's centre, so a step wider than the band cannot make it circle. The measure is kept in
// the bracket; one that contradicts the other side (the scene changed) forgets that side.
double settle(Bracket& bracket, double position, double m, double proposed);
// The change of a white-balance control for a channel ratio (channel mean / green mean).
int32_t white_balance_step(double ratio);

struct FocusWindow {
  int32_t left, top, width, height;
};
// The 200 x 150 window around (centre_x, centre_y), moved inside the image; an image smaller
// than the window gives the whole image.
FocusWindow focus_window(int32_t image_width, int32_t image_height, int32_t centre_x, int32_t centre_y);

// Mean of an 8-bit one-channel image over the mask's non-zero pixels (the whole image without
// a mask; a three-channel mask is taken in grey); nothing is written for another image, or a
// mask of another size or depth.
void measure_brightness(const cv::Mat& image, const cv::Mat* mask, double* mean);
// Ratios red/green and blue/green of the truncated channel means of an 8-bit image reduced to
// 128 x 100 (1.0 for one channel); false, with nothing written, for an image that is not 8-bit
// with one or three channels or whose green mean is 0.
bool global_white_balance(const cv::Mat& image, double* red_ratio, double* blue_ratio);
// The edge content of the focus window: Canny edges summed, divided by 10000; 0 for an image
// that is not 8-bit with one or three channels.
int64_t edge_content(const cv::Mat& image, int32_t centre_x, int32_t centre_y);

// A header over an 8-bit frame of one or three channels whose buffer holds its packed rows;
// false (the header untouched) for any other frame.
bool frame_header(image::ConstFrameView frame, cv::Mat* header);

}  // namespace zv::three_a
