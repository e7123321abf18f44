// Bins, the subframe, starting, timing and ending an exposure, and the constant operations of
// the exposure interface.
#include <cmath>

#include "x2/host_lock.h"
#include "x2/performance_counter.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

namespace {

bool is_frame_type(int frame_type) { return frame_type >= 1 && frame_type <= 5; }

}  // namespace

int X2Camera::CCGetChipSize(int, int, int xBin, int, bool, int& width, int& height, int&) {
  HostLock lock(mutex_);
  // Asking for the size also selects the bin: camera_window and start_exposure use this index for
  // the next exposure. A bin that is not in the table selects entry 0.
  current_bin_index_ = bins_.index_of(xBin);
  binned_width_ = bins_.widths[current_bin_index_];
  binned_height_ = bins_.heights[current_bin_index_];
  // The members keep the camera's orientation and just the reported size is swapped: a 4000 x 3000
  // binned frame is reported as 3000 x 4000 when rotation is on.
  width = rotation_on() ? binned_height_ : binned_width_;
  height = rotation_on() ? binned_width_ : binned_height_;
  return kOk;
}

int X2Camera::CCGetNumBins(int, int, int& count) {
  HostLock lock(mutex_);
  count = linked_ ? bins_.count : 0;
  return kOk;
}

int X2Camera::CCGetBinSizeFromIndex(int, int, int index, long& xBin, long& yBin) {
  HostLock lock(mutex_);
  // An index outside the table is answered with bin 0 and still returns kOk.
  xBin = yBin = bins_.has(index) ? bins_.values[index] : 0;
  return kOk;
}

int X2Camera::CCSetBinnedSubFrame(int, int, int left, int top, int right, int bottom) {
  X2_LOG("ZORVEX|X2CAMERA|CCSetBinnedSubFrame|%s: %d %d %d %d ", GetTimeStamp(), left, top, right, bottom);
  return kOk;
}

int X2Camera::CCSetBinnedSubFrame3(int, int, int left, int top, int width, int height) {
  // Stored as the host gives it, in the host's orientation; camera_window deals with negative
  // values, empty sides and rotation when an exposure starts.
  sub_left_ = left;
  sub_top_ = top;
  sub_width_ = width;
  sub_height_ = height;
  return kOk;
}

bool X2Camera::rotation_on() const {
  std::lock_guard lock(options_mutex_);
  // Takes both the user's option and the permission that apply_rotation_rule keeps for the camera.
  return options_.rotate != 0 && rotation_allowed_;
}

void X2Camera::apply_rotation_rule(const char* id, int rotate, bool clear_option) {
  std::lock_guard lock(options_mutex_);
  // A camera that may not rotate loses the permission, and its option too if asked. One that may
  // rotate gains the permission when `rotate` is 1; with any other value the permission stays as
  // it was.
  if (!may_rotate(id)) {
    rotation_allowed_ = false;
    if (clear_option) options_.rotate = 0;
  } else if (rotate == 1) {
    rotation_allowed_ = true;
  }
}

// The camera's window for the host's subframe: swapped back to camera orientation when frames
// are transposed; no subframe (a side of 0) is the whole binned frame.
Window X2Camera::camera_window() const {
  if (sub_width_ <= 0 || sub_height_ <= 0) {
    const int entry = bins_.has(current_bin_index_) ? current_bin_index_ : 0;
    // This frame is already in camera orientation, so it needs no swap even when rotation is on.
    return {0, 0, static_cast<uint32_t>(bins_.widths[entry]), static_cast<uint32_t>(bins_.heights[entry])};
  }
  // Negative values become 0, since a plain cast would turn -1 into 4294967295.
  const auto u = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v); };
  // Position and size both swap axes: a host subframe at left 10, top 20, 300 wide and 200 high
  // becomes x 20, y 10, width 200, height 300.
  if (rotation_on()) return {u(sub_top_), u(sub_left_), u(sub_height_), u(sub_width_)};
  return {u(sub_left_), u(sub_top_), u(sub_width_), u(sub_height_)};
}

int X2Camera::CCStartExposure(int, int, double seconds, bool, int frameType, int, int) {
  return start_exposure(seconds, frameType);
}

int X2Camera::CCStartExposureAdditionalArgInterface(int, int, double seconds, bool, int frameType, int, int,
                                                    int choice) {
  HostLock lock(mutex_);
  // Stored before the start, because send_changed_settings reads it on the way into the exposure.
  speed_choice_ = choice;
  const int result = start_exposure(seconds, frameType);
  X2_LOG("ZORVEX|X2CAMERA|CCStartExposureAdditionalArgInterface|%s: "
         "X2Camera::CCStartExposureAdditionalArgInterface() retVal: %d end... ",
         GetTimeStamp(), result);
  return result;
}

int X2Camera::start_exposure(double seconds, int frame_type) {
  if (!linked_) return kNoLink;
  if (!is_frame_type(frame_type)) return kCommandFailed;
  // The time goes to the camera in whole microseconds: it must be a time.
  if (!std::isfinite(seconds) || seconds < 0) {
    X2_LOG("ZORVEX|X2CAMERA|CCStartExposure|%s: X2Camera::CCStartExposure() refused %f seconds ", GetTimeStamp(),
           seconds);
    return kCommandFailed;
  }
  const uint64_t handle = handle_;
  // Settings, bin and window all go out before the exposure is started, so that they apply to this
  // frame.
  send_changed_settings(handle, seconds);
  const int bin = bins_.values[bins_.has(current_bin_index_) ? current_bin_index_ : 0];
  SetZORVEXBinMode(handle, static_cast<uint32_t>(bin), static_cast<uint32_t>(bin));
  // The window is counted in binned pixels, so it belongs to the bin mode set just above.
  const Window window = camera_window();
  SetZORVEXResolution(handle, window.x, window.y, window.width, window.height);
  // Just ZORVEX_ERROR counts as a failure; any other return value means the exposure is under way.
  if (ExpZORVEXSingleFrame(handle) == ZORVEX_ERROR) {
    X2_LOG("ZORVEX|X2CAMERA|CCStartExposure|%s: X2Camera::CCStartExposure() ExpZORVEXSingleFrame() error ",
           GetTimeStamp());
    return kCommandFailed;
  }
  // Taken once the start call has returned; CCIsExposureComplete measures the elapsed time from
  // here.
  exposure_start_count_ = performance_counter();
  exposure_running_ = true;
  X2_LOG("ZORVEX|X2CAMERA|CCStartExposure|%s: X2Camera::CCStartExposure() end... ", GetTimeStamp());
  return kOk;
}

// Sends what changed since the last exposure: time, gain, offset, download speed, traffic.
void X2Camera::send_changed_settings(uint64_t handle, double seconds) {
  // A repeated time is not sent again. A new one goes out in microseconds, so 0.5 s is sent as
  // 500000.
  if (!(seconds == last_exposure_seconds_.load())) {  // a NaN before compares unequal
    last_exposure_seconds_ = seconds;
    SetZORVEXParam(handle, CONTROL_EXPOSETIME, seconds * 1000000.0);
  }
  // Works on one local copy of the options, so the value compared, remembered and sent is the same
  // even if the options change meanwhile.
  const Options options = this->options();
  const int gain = options.gain, offset = options.offset;
  if (gain != last_gain_sent_) {
    last_gain_sent_ = gain;
    SetZORVEXParam(handle, CONTROL_GAIN, gain);
  }
  if (offset != last_offset_sent_) {
    last_offset_sent_ = offset;
    SetZORVEXParam(handle, CONTROL_OFFSET, offset);
  }
  const int choice = speed_choice_;
  if (choice != last_speed_choice_sent_) {
    // Remembered even if it is not sent, so a choice other than 0 or 1, or a camera without speed
    // control, is passed over until the choice changes.
    last_speed_choice_sent_ = choice;
    if (has_speed_control_ && (choice == 0 || choice == 1)) SetZORVEXParam(handle, CONTROL_SPEED, choice);
  }
  if (usb_traffic_ != last_usb_traffic_sent_) {
    last_usb_traffic_sent_ = usb_traffic_;
    SetZORVEXParam(handle, CONTROL_USBTRAFFIC, usb_traffic_);
  }
}

int X2Camera::CCIsExposureComplete(int, int, bool& complete, unsigned&) {
  HostLock lock(mutex_);
  if (!linked_) return kNoLink;
  // Ticks divided by ticks per second, as doubles to keep the fraction: 25,000,000 ticks at
  // 10,000,000 a second are 2.5 s.
  const double elapsed = static_cast<double>(performance_counter() - exposure_start_count_.load()) /
                         static_cast<double>(counter_frequency_);
  // Decided by the clock alone, without asking the camera. The comparison is strict, so the
  // elapsed time has to exceed the requested one.
  complete = static_cast<float>(elapsed) > last_exposure_seconds_.load();
  return kOk;
}

int X2Camera::CCEndExposure(int, int, bool aborted, bool) {
  HostLock lock(mutex_);
  if (!linked_) return kNoLink;
  // Just an abort cancels the camera and clears exposure_running_; a normal end changes nothing
  // here.
  if (aborted) {
    X2_LOG("ZORVEX|X2CAMERA|CCEndExposure|%s: X2Camera::CCEndExposure() was aborted... ", GetTimeStamp());
    CancelZORVEXExposingAndReadout(handle_);
    exposure_running_ = false;
  }
  return kOk;
}

int X2Camera::CCReadoutLine(int, int, int, int, int, int, unsigned char*) {
  X2_LOG("ZORVEX|X2CAMERA|CCReadoutLine|%s: X2Camera::CCReadoutLine() ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCDumpLines(int, int, int) {
  X2_LOG("ZORVEX|X2CAMERA|CCDumpLines|%s: X2Camera::CCDumpLines() ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCSetImageProps(int, int, int, void*) {
  X2_LOG("ZORVEX|X2CAMERA|CCSetImageProps|%s: X2Camera::CCSetImageProps() ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCBeforeDownload(int, int) {
  X2_LOG("ZORVEX|X2CAMERA|CCBeforeDownload| BEGIN ");
  return kOk;
}

int X2Camera::CCAfterDownload(int, int) {
  X2_LOG("ZORVEX|X2CAMERA|CCAfterDownload| BEGIN ");
  return kOk;
}

int X2Camera::CCMakeExposureState(int*, int, int, int, double, bool) {
  X2_LOG("ZORVEX|X2CAMERA|CCMakeExposureState| BEGIN ");
  return kOk;
}

int X2Camera::CCSetShutter(bool) {
  HostLock lock(mutex_);
  X2_LOG("ZORVEX|X2CAMERA|CCSetShutter|%s: X2Camera::CCSetShutter() not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCUpdateClock() {
  HostLock lock(mutex_);
  return kOk;
}

int X2Camera::CCGetFullDynamicRange(int, int, unsigned long& range) {
  HostLock lock(mutex_);
  // The largest value a 16-bit pixel can hold, whichever camera is linked.
  range = 65535;
  return kOk;
}
