// The 3A functions by handle: the record found by the handle, then the camera's own step.
#include "sdk/zorvex_3a.h"

#include <opencv2/core.hpp>
#include <exception>

#include "camera/three_a.h"
#include "camera/three_a_steps.h"
#include "sdk/export_guard.h"

namespace {

// Runs `step` on the camera of an open record with a view of `image`. The view's rows are
// packed, so a region of a larger image is copied first.
template <typename Step>
void OnOpenCamera(uint64_t handle, const cv::Mat& image, Step&& step) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found != zv::api::Found::Open || image.dims > 2) return;
  cv::Mat packed;
  try {
    packed = image.isContinuous() ? image : image.clone();
  } catch (const std::exception&) {
    return;
  }
  step(*r.camera, zv::image::ConstFrameView{.data = packed.data,
                                            .bytes = packed.total() * packed.elemSize(),
                                            .width = static_cast<uint32_t>(packed.cols),
                                            .height = static_cast<uint32_t>(packed.rows),
                                            .bits = static_cast<uint32_t>(packed.elemSize1() * 8),
                                            .channels = static_cast<uint32_t>(packed.channels())});
}

}  // namespace

void InitAECAGC(uint64_t handle, double exposure_us, double gain) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found != zv::api::Found::None) zv::init_auto_exposure(r.dev->autoExposure, exposure_us, gain);
}

void ReleaseAECAGC(uint64_t handle) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found != zv::api::Found::None) zv::release_auto_exposure(r.dev->autoExposure);
}

void AECAGC(uint64_t handle, const cv::Mat& image, int32_t measureMethod, int32_t controlMode) {
  OnOpenCamera(handle, image, [&](ZORBASE& camera, zv::image::ConstFrameView frame) {
    zv::auto_exposure_step(camera, handle, frame, measureMethod, controlMode);
  });
}

void MeasureBrightness(const cv::Mat& image, const cv::Mat* mask, double* mean) {
  zv::three_a::measure_brightness(image, mask, mean);
}

bool GetGlobalWhiteBalance(const cv::Mat& image, double* red_ratio, double* blue_ratio) {
  return zv::three_a::global_white_balance(image, red_ratio, blue_ratio);
}

int32_t AutoWhiteBalanceStep(uint64_t handle, const cv::Mat& image, int32_t /*unused*/, int32_t /*width*/,
                             int32_t /*height*/) {
  OnOpenCamera(handle, image, [&](ZORBASE& camera, zv::image::ConstFrameView frame) {
    zv::auto_white_balance_step(camera, handle, frame);
  });
  return 0;
}

int64_t GetFocusCandy(const cv::Mat& image, void* /*unused*/, int32_t centreX, int32_t centreY) {
  return zv::three_a::edge_content(image, centreX, centreY);
}
