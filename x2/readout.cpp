// Reading the exposed frame and handing it to the host's buffer.
#include <algorithm>

#include "x2/frame_copy.h"
#include "x2/host_lock.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

int X2Camera::CCReadoutImage(int camera, int ccd, int width, int height, int memWidth, unsigned char* buffer) {
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage| Cam = %d", camera);
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage| CCD = %d", ccd);
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage| nHeight = %d", height);
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage| nWidth = %d", width);
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage| nMemWidth = %d", memWidth);
  HostLock lock(mutex_);
  if (!linked_) {
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|  ERR_NOLINK ");
    return kNoLink;
  }
  const Window window = camera_window();
  uint32_t w = window.width, h = window.height, bits = bits_per_pixel_, channels = 1;
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() request: %u x %u x %u x %u. ", GetTimeStamp(),
         w, h, bits, channels);
  if (buffer == nullptr || !image_buffer_ ||
      GetZORVEXSingleFrame(handle_, &w, &h, &bits, &channels, image_buffer_.get()) != 0) {
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() error: ERR_CMDFAILED, end... ",
           GetTimeStamp());
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|ERR_CMDFAILED ");
    return kCommandFailed;
  }
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() result : %u x %u x %u x %u %d. ",
         GetTimeStamp(), w, h, bits, channels, binned_width_ * binned_height_);
  exposure_running_ = false;

  // A camera may round the window up (to multiples of 4, say): a frame at least as large holds
  // the window at its top left, read by the frame's own row length. A smaller frame, or one of
  // other channels, cannot be placed in the host's frame.
  const CameraFrame frame{.data = image_buffer_.get(),
                          .bytes = image_buffer_bytes_,
                          .width = w,
                          .height = h,
                          .bytes_per_sample = bits <= 8 ? 1u : 2u};
  if (w < window.width || h < window.height || channels != 1 ||
      size_t{w} * h * frame.bytes_per_sample > image_buffer_bytes_) {
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() asked %u x %u, got %u x %u x %u, "
           "ERR_CMDFAILED ",
           GetTimeStamp(), window.width, window.height, w, h, channels);
    return kCommandFailed;
  }

  const bool transpose = rotation_on();
  if (transpose) X2_LOG("ZORVEX|X2CAMERA|Rotate90| BEGIN ");
  // The host gets the window's pixels only, never the columns or rows a camera added.
  const int along = static_cast<int>(transpose ? window.height : window.width);
  const int across = static_cast<int>(transpose ? window.width : window.height);
  const HostFrame host{
      .data = buffer, .width = std::min(width, along), .height = std::min(height, across), .row_bytes = memWidth};
  copy_to_host(frame, host, transpose);
  const bool full_frame = sub_left_ == 0 && sub_top_ == 0 && static_cast<int>(window.width) == binned_width_ &&
                          static_cast<int>(window.height) == binned_height_;
  if (full_frame)
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() No subframe, no binning, end... ",
           GetTimeStamp());
  else
    X2_LOG("ZORVEX|X2CAMERA|CCReadoutImage|%s: X2Camera::CCReadoutImage() end... ", GetTimeStamp());
  return kOk;
}
