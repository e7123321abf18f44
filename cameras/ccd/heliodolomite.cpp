/*
 * Stores exposure and a fixed window, and serves a single frame by decoding the shared frame
 * buffer as a picture. InitChipRegs runs the settings, resolution and bin steps under one settings
 * lock, and its -1 looks the same whether a step failed or all ran. GetSingleFrame works under the
 * separate frame read lock and touches the caller's outputs only once the decoded picture has
 * passed every check.
 */
#include "cameras/ccd/heliodolomite.h"

#include <cstring>
#include <mutex>

#include <opencv2/core.hpp>

#include "image/picture_decode.h"
#include "platform/log_level.h"

namespace {

constexpr uint32_t kDolomiteWidth = 4928, kDolomiteHeight = 3264;
// 4928 x 3264 at one byte a pixel is 16084992 bytes, which also fits the int column count of the
// cv::Mat below.
constexpr size_t kDolomiteFrameBytes = size_t{kDolomiteWidth} * kDolomiteHeight;

}  // namespace

HELIODOLOMITE::HELIODOLOMITE() : SkeletonCcd(zv::ccd::heliodolomite_profile()) {}

// The kind's order; its exposure setter answers -1, and so does the sequence in any case.
int32_t HELIODOLOMITE::InitChipRegs(uint64_t handle) {
  // SetChipResolution takes this lock again while it is held here, so it has to be re-entrant.
  std::lock_guard lock(settings_lock());
  if (apply_settings(handle) != 0) return -1;
  if (SetChipResolution(handle, 0, 0, camx, camy) != 0) return -1;
  SetChipBinMode(handle, camxbin, camybin);
  return -1;
}

int32_t HELIODOLOMITE::SetChipExposeTime(uint64_t, double value) {
  // Keeps a thousandth of the argument: 20000 is stored as 20.
  camtime = value / 1000.0;
  return -1;
}

int32_t HELIODOLOMITE::SetChipGain(uint64_t handle, double gain) {
  SkeletonCcd::SetChipGain(handle, gain);
  return -1;
}

int32_t HELIODOLOMITE::SetChipResolution(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  std::lock_guard lock(settings_lock());
  // The requested rectangle is ignored; any call stores this same window.
  zv::Window w = whole_image_window();
  w.effective = zv::Rect{0, 0, kDolomiteWidth, kDolomiteHeight};
  w.overscan = zv::Rect{7, 480, 874, 4};
  apply_window(w);
  return 0;
}

// Calls ZORBASE by name, bypassing any override in SkeletonCcd.
int32_t HELIODOLOMITE::CancelExposing(uint64_t handle) { return ZORBASE::CancelExposing(handle); }
int32_t HELIODOLOMITE::CancelExposingAndReadout(uint64_t handle) { return ZORBASE::CancelExposingAndReadout(handle); }
int32_t HELIODOLOMITE::SetChipBinMode(uint64_t, uint32_t, uint32_t) { return 0; }
int32_t HELIODOLOMITE::SetFocusSetting(uint64_t, uint32_t, uint32_t) { return 0; }
int32_t HELIODOLOMITE::SetStreamMode(uint64_t handle, uint8_t mode) { return ZORBASE::SetStreamMode(handle, mode); }
int32_t HELIODOLOMITE::SetTrigerFunction(uint64_t handle, uint8_t on) { return ZORBASE::SetTrigerFunction(handle, on); }

int32_t HELIODOLOMITE::GetLiveFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }

// The frame buffer's first 4928 x 3264 bytes taken as an encoded picture. Nothing fills the buffer,
// so in practice nothing decodes: no picture, or one of another size, is refused rather than copied.
int32_t HELIODOLOMITE::GetSingleFrame(uint64_t, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                      uint32_t* channels, uint8_t* buffer) {
  constexpr auto kRefused = static_cast<int32_t>(ZORVEX_ERROR);
  if (buffer == nullptr) return kRefused;
  std::lock_guard reads(frame_read_lock());
  if (rawbuffer == nullptr || imagebufferbytes < kDolomiteFrameBytes) return kRefused;
  // The Mat only wraps rawbuffer without copying, so the size check above must come first and the
  // lock must outlast the decode.
  const cv::Mat encoded(1, static_cast<int>(kDolomiteFrameBytes), CV_8UC1, rawbuffer);
  const cv::Mat picture = zv::decode_grey_picture(encoded);
  if (picture.empty() || picture.type() != CV_8UC1 || picture.cols != static_cast<int>(kDolomiteWidth) ||
      picture.rows != static_cast<int>(kDolomiteHeight) || !picture.isContinuous()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|HELIODOLOMITE|GetSingleFrame|no picture of %ux%u in the frame buffer",
                      kDolomiteWidth, kDolomiteHeight);
    return kRefused;
  }
  // One flat copy works only because the rows were checked to be continuous; the caller's buffer
  // must hold the whole frame.
  std::memcpy(buffer, picture.data, kDolomiteFrameBytes);
  if (width != nullptr) *width = kDolomiteWidth;
  if (height != nullptr) *height = kDolomiteHeight;
  if (bpp != nullptr) *bpp = 8;
  if (channels != nullptr) *channels = 1;
  return 0;
}
