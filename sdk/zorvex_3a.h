// Automatic exposure and gain, white balance and the focus measure by camera handle, on OpenCV
// images. Each finds the camera's record and runs the camera's own step (camera/three_a.h).
#pragma once

#include <cstdint>

namespace cv {
class Mat;
}

// Automatic exposure: the state lives in the camera's record (AGC_POS, AEC_POS, whether it runs).
// Init starts it afresh from an exposure and a gain; release stops it.
void InitAECAGC(uint64_t handle, double exposure_us, double gain);
void ReleaseAECAGC(uint64_t handle);
// One step on an 8-bit image of one or three (blue, green, red) channels of an open camera whose
// metering runs. measureMethod: 0 whole picture, 1 mask B, 2 mask A. controlMode: 0 gain,
// 1 exposure, other nothing.
void AECAGC(uint64_t handle, const cv::Mat& image, int32_t measureMethod, int32_t controlMode);
// Mean of an 8-bit one-channel image over the mask's non-zero pixels (the whole image without
// a mask); nothing is written for another image, or a mask of another size.
void MeasureBrightness(const cv::Mat& image, const cv::Mat* mask, double* mean);

// Ratios red/green and blue/green of the channel means of an 8-bit image (1.0 for one channel);
// false, with nothing written, for an image that is not 8-bit with one or three channels or
// whose green mean is 0.
bool GetGlobalWhiteBalance(const cv::Mat& image, double* red_ratio, double* blue_ratio);
// One white-balance step of an open camera on an 8-bit three-channel image; an image without
// ratios changes nothing. Always 0; the last three arguments are unused.
int32_t AutoWhiteBalanceStep(uint64_t handle, const cv::Mat& image, int32_t unused, int32_t width, int32_t height);

// The edge content of the focus window: Canny edges summed, divided by 10000. 0 for an image that
// is not 8-bit with one or three channels.
int64_t GetFocusCandy(const cv::Mat& image, void* unused, int32_t centreX, int32_t centreY);
