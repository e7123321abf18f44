// Linking to the selected camera and letting it go, and the options persisted per camera.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "x2/camera_list.h"
#include "x2/host_lock.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

namespace {

// Turns the library's zero-for-available answer into a bool. It does not suit CAM_BAYERPATTERN,
// where the same call returns a pattern number.
bool offers(uint64_t handle, CONTROL_ID control) { return IsZORVEXControlAvailable(handle, control) == 0; }

}  // namespace

// Fills a local Options from the section and publishes it under the lock in one assignment, so
// that a reader never gets a mix of two cameras' settings. Without an ini store the defaults apply
// and the selection is "None".
void X2Camera::LoadAllOptions(const char* section) {
  const std::string name = section != nullptr ? section : "";  // may be the selection about to change
  Options loaded;
  if (ini_ != nullptr) {
    ini_->readString(name.c_str(), "Selected Device", kNoCamera, loaded.selected, kIdBytes);
    // Ends the text even if the stored id fills the whole buffer.
    loaded.selected[kIdBytes - 1] = '\0';
    loaded.gain = ini_->readInt(name.c_str(), "Gain", 10);
    loaded.offset = ini_->readInt(name.c_str(), "Offset", 10);
    loaded.read_mode = ini_->readInt(name.c_str(), "Read Mode", 0);
    loaded.rotate = ini_->readInt(name.c_str(), "Rotate", 0);
  } else {
    std::strcpy(loaded.selected, kNoCamera);
  }
  // The edit starts out equal to the saved mode, so confirming the dialog without a change keeps
  // it.
  loaded.read_mode_edited = loaded.read_mode;
  std::lock_guard lock(options_mutex_);
  options_ = loaded;
}

// Hands out a copy, so callers can use the values in slow library or ini calls without holding
// options_mutex_.
Options X2Camera::options() const {
  std::lock_guard lock(options_mutex_);
  return options_;
}

// Writes the confirmed values from one snapshot; read_mode_edited is left out because it is only
// the dialog's working value.
void X2Camera::SaveAllOptions(const char* section) {
  if (ini_ == nullptr) return;
  const std::string name = section != nullptr ? section : "";
  const Options saved = options();
  ini_->writeString(name.c_str(), "Selected Device", saved.selected);
  ini_->writeInt(name.c_str(), "Gain", saved.gain);
  ini_->writeInt(name.c_str(), "Offset", saved.offset);
  ini_->writeInt(name.c_str(), "Read Mode", saved.read_mode);
  ini_->writeInt(name.c_str(), "Rotate", saved.rotate);
}

// Opens the selected camera and configures it step by step: read mode, stream mode,
// initialisation, bit depth, chip data, frame buffer, capabilities. linked_ becomes true only
// after the buffer exists, so each earlier failure closes the handle itself and returns its own
// code.
int X2Camera::CCEstablishLink(int, int, int, int&, int, int&) {
  // A second link would leave the first camera open behind a replaced handle.
  if (linked_) disconnect_camera(false);

  const std::string selection = options().selected;
  if (names_no_camera(selection.c_str())) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() m_SelectedCamera[0] : %s camera "
           "selected. ",
           GetTimeStamp(), selection.empty() ? "no" : selection.c_str());
    return kNoCameraSelected;
  }
  const int count = camera_count();
  if (count < 1) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() No cameras detected! ", GetTimeStamp());
    return kNoLink;
  }
  X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() ScanZORVEX() found %d cameras. ",
         GetTimeStamp(), count);

  // Sections are named by camera id, so the selection picks the section; the id opened below is
  // the one read from it.
  LoadAllOptions(selection.c_str());
  const Options options = this->options();
  const uint64_t handle = OpenZORVEX(options.selected);
  if (handle == 0) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: 33333X2Camera::CCEstablishLink() OpenZORVEX(%s) error! ",
           GetTimeStamp(), options.selected);
    return kOpenFailed;
  }
  handle_ = handle;
  X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() to %s camera ok. ", GetTimeStamp(),
         options.selected);

  // A refused read mode is only logged and linking continues, whereas a refused stream mode or
  // initialisation ends the attempt.
  if (SetZORVEXReadMode(handle, static_cast<uint32_t>(options.read_mode)) != 0)
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: SetZORVEXReadMode() could not set "
           "camera! ",
           GetTimeStamp());
  X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|READMODE|%d", options.read_mode);

  if (SetZORVEXStreamMode(handle, 0) != 0) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: SetZORVEXStreamMode() could not set "
           "camera! ",
           GetTimeStamp());
    close_camera(handle);
    return kOpenFailed;
  }
  if (InitZORVEX(handle) != 0) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: InitZORVEX() could not initialize "
           "camera! ",
           GetTimeStamp());
    close_camera(handle);
    return kOpenFailed;
  }

  // 16 bits are preferred; frames that come back with 8 bits are widened when CCReadoutImage
  // copies them to the host.
  if (offers(handle, CAM_16BITMODE)) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: Set bits mode to 16. ", GetTimeStamp());
    SetZORVEXBitsMode(handle, 16);
  } else {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: Set bits mode 8. ", GetTimeStamp());
    SetZORVEXBitsMode(handle, 8);
  }
  // The pattern number serves the log alone here; deviceInfoBayerType asks the camera again.
  const uint32_t bayer = IsZORVEXControlAvailable(handle, CAM_BAYERPATTERN);
  if (bayer >= 1 && bayer <= 4)
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s:  X2Camera::CCEstablishLink: This is a color camera. ",
           GetTimeStamp());
  else
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink: This is a mono camera. ", GetTimeStamp());

  apply_rotation_rule(options.selected, options.rotate, false);

  double chip_width_mm = 0, chip_height_mm = 0;
  uint32_t width = 0, height = 0, bits = 0;
  double pixel_width = 0, pixel_height = 0;
  GetZORVEXChipInfo(handle, &chip_width_mm, &chip_height_mm, &width, &height, &pixel_width, &pixel_height, &bits);
  image_width_ = width;
  image_height_ = height;
  bits_per_pixel_ = bits;
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;

  // linked_ is still false, so disconnect_camera would skip closing the handle; close_camera has
  // to do it.
  if (!prepare_frame_buffer(handle)) {
    close_camera(handle);
    return kOpenFailed;
  }

  has_cooler_ = offers(handle, CONTROL_COOLER);
  if (has_cooler_) regulating_ = false;
  has_speed_control_ = offers(handle, CONTROL_SPEED);

  // Built from the unbinned chip size stored above, so it must follow GetZORVEXChipInfo.
  bins_ = make_bin_table(static_cast<int>(image_width_), static_cast<int>(image_height_),
                         {.bin2 = offers(handle, CAM_BIN2X2MODE),
                          .bin3 = offers(handle, CAM_BIN3X3MODE),
                          .bin4 = offers(handle, CAM_BIN4X4MODE)});

  linked_ = true;
  exposure_running_ = false;
  speed_choice_ = 0;
  // -1 differs from the choice 0 set above, which marks that no speed has been sent on this link.
  last_speed_choice_sent_ = -1;
  // The first exposure after a link sends its time and traffic, whatever was sent before.
  last_exposure_seconds_ = std::nan("");
  // The NaN above compares unequal to every number, and -1 likewise marks the traffic as not yet
  // sent.
  last_usb_traffic_sent_ = -1;

  SetZORVEXParam(handle, CONTROL_GAIN, options.gain);
  SetZORVEXParam(handle, CONTROL_OFFSET, options.offset);
  // Records what the camera was just given, so these two must change together with the calls
  // above.
  last_gain_sent_ = options.gain;
  last_offset_sent_ = options.offset;
  X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() end... ", GetTimeStamp());
  return kOk;
}

// The frame buffer holds what GetZORVEXSingleFrame may write; a camera that names no length, or a
// length that cannot be had, cannot be read.
bool X2Camera::prepare_frame_buffer(uint64_t handle) {
  // The old buffer goes first: on a failure below, pointer and size are both empty, and two large
  // buffers are never held together.
  image_buffer_.reset();
  image_buffer_bytes_ = 0;
  const uint32_t length = GetZORVEXMemLength(handle);
  if (length == 0 || length == ZORVEX_ERROR) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() GetZORVEXMemLength() gave %u ",
           GetTimeStamp(), length);
    return false;
  }
  // The nothrow form gives null instead of an exception, so the caller can close the camera and
  // report an ordinary error.
  image_buffer_.reset(new (std::nothrow) uint8_t[length]);
  if (!image_buffer_) {
    X2_LOG("ZORVEX|X2CAMERA|CCEstablishLink|%s: X2Camera::CCEstablishLink() no memory for %u bytes ",
           GetTimeStamp(), length);
    return false;
  }
  // CCReadoutImage checks the returned frame against this size before copying from the buffer.
  image_buffer_bytes_ = length;
  return true;
}

// Ends a link attempt that failed after opening; linked_ was not yet set and is left alone.
void X2Camera::close_camera(uint64_t handle) {
  CloseZORVEX(handle);
  handle_ = 0;
}

// Takes the mutex around disconnect_camera, which does not lock by itself.
int X2Camera::CCDisconnect(bool shutDownTemperature) {
  HostLock lock(mutex_);
  disconnect_camera(shutDownTemperature);
  X2_LOG("ZORVEX|X2CAMERA|CCDisconnect|%s: X2Camera::CCDisconnect() end... ", GetTimeStamp());
  return kOk;
}

void X2Camera::disconnect_camera(bool shut_down_temperature) {
  if (linked_) {
    const uint64_t handle = handle_;
    // Cooler power is set to zero while the handle is still open; after CloseZORVEX it could no
    // longer be sent.
    if (shut_down_temperature && has_cooler_) SetZORVEXParam(handle, CONTROL_MANUALPWM, 0);
    // Stops a running exposure or readout before the handle is closed under it.
    CancelZORVEXExposingAndReadout(handle);
    CloseZORVEX(handle);
    setLinked(false);
    handle_ = 0;
  }
  // Done with or without a link; a repeated call finds nothing left to release.
  image_buffer_.reset();
  image_buffer_bytes_ = 0;
}
