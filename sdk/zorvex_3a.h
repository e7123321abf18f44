// Automatic exposure and gain, white balance and the focus measure that the live-frame readers
// run on 8-bit frames. Frames come in as cv::Mat headers over the reader's own buffer: nothing
// is copied but the small working images each step needs. The steps change the camera through
// SetZORVEXParam and read it through GetZORVEXParam, as an application would.
#pragma once

#include <cstdint>

#include "zorvex.h"

namespace cv {
class Mat;
}

namespace zv::three_a {

constexpr int32_t kMaskSide = 100;     // the metering masks and the reduced exposure image
constexpr double kFullGain = 480.0;    // the gain sent at AGC_POS 100
constexpr double kMinExposureUs = 20.0;
constexpr double kMaxExposureUs = 6000000.0;

// The two metering masks: 100 x 100 bytes, 255 inside a disc near the centre, 0 outside.
const uint8_t* metering_mask_a();
const uint8_t* metering_mask_b();

// One step of each loop for a measured brightness m. The gain step gives the next AGC_POS and
// the exposure step the next AEC_POS (both clamped); false when m is in the target band.
bool gain_step(double agc_pos, double m, double* next);
bool exposure_step(double aec_pos, double m, double* next);
// The change of a white-balance control for a channel ratio (channel mean / green mean).
int32_t white_balance_step(double ratio);

struct FocusWindow {
  int32_t left, top, width, height;
};
// The 200 x 150 window around (centre_x, centre_y), moved inside the image; an image smaller
// than the window gives the whole image.
FocusWindow focus_window(int32_t image_width, int32_t image_height, int32_t centre_x, int32_t centre_y);

}  // namespace zv::three_a

// Automatic exposure: the state lives in the camera's record (AGC_POS, AEC_POS, the mask headers).
// Init on a record that already has its masks releases them first.
void InitAECAGC(uint64_t handle, double exposure_us, double gain);
void ReleaseAECAGC(uint64_t handle);
// One step on an 8-bit image of one or three (blue, green, red) channels. measureMethod: 0 whole
// picture, 1 mask B, 2 mask A. controlMode: 0 gain, 1 exposure, other nothing.
void AECAGC(uint64_t handle, const cv::Mat& image, int32_t measureMethod, int32_t controlMode);
// Mean of an 8-bit one-channel image over the mask's non-zero pixels (the whole image without
// a mask); nothing is written for another image, or a mask of another size.
void MeasureBrightness(const cv::Mat& image, const cv::Mat* mask, double* mean);

// Ratios red/green and blue/green of the channel means of an 8-bit image (1.0 for one channel);
// false, with nothing written, for an image that is not 8-bit with one or three channels or
// whose green mean is 0.
bool GetGlobalWhiteBalance(const cv::Mat& image, double* red_ratio, double* blue_ratio);
// One white-balance step on an 8-bit three-channel image; an image without ratios changes
// nothing. The last three arguments are unused.
int32_t AutoWhiteBalanceStep(uint64_t handle, const cv::Mat& image, int32_t unused, int32_t width, int32_t height);

// The edge content of the focus window: Canny edges summed, divided by 10000. 0 for an image that
// is not 8-bit with one or three channels.
int64_t GetFocusCandy(const cv::Mat& image, void* unused, int32_t centreX, int32_t centreY);
