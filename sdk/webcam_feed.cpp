/*
 * Checks a frame's format, flips it into the camera's roibuffer and hands it to the virtual
 * webcam. Three-channel frames play straight from that buffer, while grey ones are first expanded
 * into a temporary image.
 */
#include "sdk/webcam_feed.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

void Play(uint64_t handle, uint8_t* bgr, uint32_t w, uint32_t h) {
  if (VirualCamPlayBuffer(handle, bgr, w, h) == -1)
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXLiveFrame|PLAY BUFF FAILED!");
}

}  // namespace

void PlayToWebcam(uint64_t handle, ZORBASE& camera, const uint8_t* frame, uint32_t w, uint32_t h, uint32_t bpp,
                  uint32_t channels) {
  // The second buffer holds 3 bytes a pixel at most: the format is checked before anything is
  // flipped into it.
  if (bpp != 8 || (channels != 1 && channels != 3) || w == 0 || h == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXLiveFrame|can ont broadcast. as bpp!=8 or channels != 1,3");
    return;
  }
  // Widening w first keeps the byte count from wrapping at 32 bits.
  const image::ConstFrameView upside_down{
      .data = frame, .bytes = size_t{w} * h * channels, .width = w, .height = h, .bits = 8, .channels = channels};
  if (ZORBASE::ZORVEXFlip(upside_down, {camera.roibuffer, camera.imagebufferbytes}, 0) != 0) return;
  if (channels == 3) {
    Play(handle, camera.roibuffer, w, h);
    return;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXLiveFrame|bpp * channels != 24");
  // This wraps roibuffer without copying it.
  const cv::Mat grey(static_cast<int>(h), static_cast<int>(w), CV_8UC1, camera.roibuffer);
  cv::Mat bgr;
  // Each grey value is repeated three times, so 640 x 480 grows from 307200 to 921600 bytes. The
  // pixels are freed on return.
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  Play(handle, bgr.data, w, h);
}

}  // namespace zv
