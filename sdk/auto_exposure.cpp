// Automatic exposure and gain: the brightness of a reduced grey copy of the frame, measured
// whole or through a metering mask, nudges the gain or the exposure one step per frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <array>
#include <mutex>  // CyDev::maskLock: the application replaces the headers the reader meters through

#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "sdk/zorvex_3a.h"

namespace zv::three_a {
namespace {

using zv::kLogLevel;

// Discs of 2161 pixels, rows 25 to 77: A centred on row 51, column 50; B its mirror image, so
// the two differ at their edges.
constexpr int32_t kDiscRow = 51;
constexpr int32_t kDiscColumn = 50;
constexpr int32_t kDiscRadiusSquared = 685;

using MaskTable = std::array<uint8_t, kMaskSide * kMaskSide>;

constexpr MaskTable make_disc(bool mirrored) {
  MaskTable t{};
  for (int32_t r = 0; r < kMaskSide; ++r) {
    for (int32_t c = 0; c < kMaskSide; ++c) {
      const int32_t dc = (mirrored ? kMaskSide - 1 - c : c) - kDiscColumn;
      const int32_t dr = r - kDiscRow;
      t[static_cast<size_t>(r * kMaskSide + c)] = dr * dr + dc * dc <= kDiscRadiusSquared ? 255 : 0;
    }
  }
  return t;
}

// Not const: the record's cv::Mat headers point here (they are only read).
MaskTable g_mask_a = make_disc(false);
MaskTable g_mask_b = make_disc(true);

}  // namespace

const uint8_t* metering_mask_a() { return g_mask_a.data(); }
const uint8_t* metering_mask_b() { return g_mask_b.data(); }

bool gain_step(double agc_pos, double m, double* next) {
  if (m >= 140 && m < 180) return false;
  double v = agc_pos;
  if (m == 255) {
    v *= 0.7;
  } else if (m >= 230) {
    v -= 3;
  } else if (m >= 180) {
    v -= 1;
  } else if (m < 25) {
    v += 10;
  } else if (m < 76) {
    v += 3;
  } else {
    v += 1;
  }
  *next = std::clamp(v, 0.0, 100.0);
  return true;
}

bool exposure_step(double aec_pos, double m, double* next) {
  if (m >= 140 && m <= 180) return false;
  double v = aec_pos;
  if (m > 250) {
    v *= 0.7;
  } else if (m > 180) {
    v /= m / 160;
  } else if (m > 30) {
    v /= m / 165;
  } else {
    v *= 2;
  }
  *next = std::clamp(v, kMinExposureUs, kMaxExposureUs);
  return true;
}

}  // namespace zv::three_a

using namespace zv::three_a;

namespace {

void release_masks(CyDev& d) {
  delete d.maskImageA;
  delete d.maskImageB;
  d.maskImageA = nullptr;
  d.maskImageB = nullptr;
}

}  // namespace

void InitAECAGC(uint64_t handle, double exposure_us, double gain) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return;
  CyDev& d = cydev[index];
  std::lock_guard lock(cydev[index].maskLock);
  release_masks(d);  // switching on again must not leak the previous headers
  d.maskImageA = new cv::Mat(kMaskSide, kMaskSide, CV_8UC1, g_mask_a.data());
  d.maskImageB = new cv::Mat(kMaskSide, kMaskSide, CV_8UC1, g_mask_b.data());
  d.AEC_POS = exposure_us;
  d.AGC_POS = gain;
}

void ReleaseAECAGC(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return;
  std::lock_guard lock(cydev[index].maskLock);
  release_masks(cydev[index]);
}

void MeasureBrightness(const cv::Mat& image, const cv::Mat* mask, double* mean) {
  if (image.empty() || image.type() != CV_8UC1) return;
  if (mask == nullptr) {
    *mean = cv::mean(image)[0];
    return;
  }
  if (mask->size() != image.size() || mask->depth() != CV_8U || (mask->channels() != 1 && mask->channels() != 3)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|MeasureBrightness|mask %dx%d does not fit image %dx%d", mask->cols,
                      mask->rows, image.cols, image.rows);
    return;
  }
  cv::Mat grey_mask;
  if (mask->channels() == 3) cv::cvtColor(*mask, grey_mask, cv::COLOR_BGR2GRAY);
  *mean = cv::mean(image, mask->channels() == 3 ? grey_mask : *mask)[0];
}

void AECAGC(uint64_t handle, const cv::Mat& image, int32_t measureMethod, int32_t controlMode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|Begin measureMethod=%d controlMode=%d", measureMethod,
                    controlMode);
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0 || image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) {
    return;
  }
  CONTROL_ID control = CONTROL_GAIN;
  double value = 0;
  bool changed = false;
  try {
    cv::Mat grey = image;  // a header: one channel is resized straight from the caller's frame
    if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(kMaskSide, kMaskSide), 0, 0, cv::INTER_LINEAR);

    CyDev& d = cydev[index];
    std::lock_guard lock(cydev[index].maskLock);
    double m = 0;
    if (measureMethod == 0) MeasureBrightness(reduced, nullptr, &m);
    if (measureMethod == 1) MeasureBrightness(reduced, d.maskImageB, &m);
    if (measureMethod == 2) MeasureBrightness(reduced, d.maskImageA, &m);
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|m=%f AEC_POS=%f AGC_POS=%f", m, d.AEC_POS, d.AGC_POS);
    if (controlMode == 0) {
      changed = gain_step(d.AGC_POS, m, &d.AGC_POS);
      value = d.AGC_POS / 100 * kFullGain;
      if (!changed) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|In-Range.Nothing to change");
    } else if (controlMode == 1) {
      changed = exposure_step(d.AEC_POS, m, &d.AEC_POS);
      control = CONTROL_EXPOSETIME;
      value = d.AEC_POS;
      if (!changed) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC| 165-180  in range");
    }
  } catch (const cv::Exception& e) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|working image failed: %.128s", e.what());
    return;
  }
  // Sent outside the record's lock: setting a control may reach code that switches metering.
  if (!changed) return;
  if (control == CONTROL_EXPOSETIME) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|setExp %f", value);
  SetZORVEXParam(handle, control, value);
}
