// Names, versions, capabilities, ranges, the pixel size, the FITS key and the extended values.
#include <cstdio>
#include <cstring>
#include <string>

#include "x2/host_lock.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

namespace {

constexpr char kNotConnectedText[] = "Device is not connected.";

}  // namespace

int X2Camera::deviceInfoNameShort(BasicStringInterface& text) { return text.assign("ZORVEX"); }

int X2Camera::deviceInfoNameLong(BasicStringInterface& text) {
  if (!linked_) return text.assign("Not connected");
  // options() returns a copy that lives until the end of this statement, long enough for assign to
  // read the array; a pointer into it must not be kept.
  return text.assign(options().selected);
}

int X2Camera::deviceInfoModel(BasicStringInterface& text) { return deviceInfoNameLong(text); }

int X2Camera::deviceInfoDetailedDescription(BasicStringInterface& text) { return text.assign("ZORVEX camera"); }

int X2Camera::deviceInfoFirmwareVersion(BasicStringInterface& text) {
  HostLock lock(mutex_);
  // Assigned first, so that this text stands when no camera is linked or the firmware query fails.
  int result = text.assign("Unknown");
  uint8_t date[32] = {};
  if (linked_ && GetZORVEXFWVersion(handle_, date) == 0) {
    char version[32];
    // The first byte carries two numbers, one in each half: bytes 0x17 and 9 print as "1-7-9".
    std::snprintf(version, sizeof version, "%d-%d-%d", date[0] >> 4, date[0] & 15, date[1]);
    result = text.assign(version);
  }
  return result;
}

double X2Camera::driverInfoVersion() { return 2.13; }

int X2Camera::driverInfoDetailedInfo(BasicStringInterface& text) {
  HostLock lock(mutex_);
  uint32_t year = 0, month = 0, day = 0, subday = 0;
  GetZORVEXSDKVersion(&year, &month, &day, &subday);
  char detail[80];  // per call: two drivers may ask at once
  // Month and day are padded to two digits: 24, 3, 7 and 0 give "V20240307_0" and a line break.
  std::snprintf(detail, sizeof detail, "V20%u%02u%02u_%u\n", year, month, day, subday);
  return text.assign(detail);
}

// Answers from the sizes cached by CCEstablishLink, without asking the camera; unlinked, both
// outputs are set to zero so that the host does not read stale numbers.
int X2Camera::PixelSize1x1InMicrons(int, int, double& x, double& y) {
  if (!linked_) {
    x = y = 0;
    return kNotConnected;
  }
  x = pixel_width_;
  y = pixel_height_;
  return kOk;
}

// Shared by the yes-or-no capability queries, which supply just the control and the two sentences.
// It takes the host's mutex itself, so those callers do not lock. The library answers 0 for a
// control that is there, hence the comparison with 0 selects the "offered" text.
int X2Camera::capability_text(BasicStringInterface& text, int control, const char* offered,
                              const char* not_offered) {
  HostLock lock(mutex_);
  if (!linked_) return text.assign(kNotConnectedText);
  return text.assign(IsZORVEXControlAvailable(handle_, static_cast<CONTROL_ID>(control)) == 0 ? offered
                                                                                               : not_offered);
}

int X2Camera::deviceInfoHasGainControl(BasicStringInterface& text) {
  return capability_text(text, CONTROL_GAIN, "Device has Gain control.", "Device does not have Gain control.");
}

int X2Camera::deviceInfoHasOffsetControl(BasicStringInterface& text) {
  return capability_text(text, CONTROL_OFFSET, "Device has Offset control.", "Device does not have Offset control.");
}

int X2Camera::deviceInfoHasHighSpeedUSBControl(BasicStringInterface& text) {
  return capability_text(text, CONTROL_SPEED, "Device has High Speed USB control.",
                         "Device has no High Speed USB control.");
}

int X2Camera::deviceInfoHasUSBTrafficControl(BasicStringInterface& text) {
  return capability_text(text, CONTROL_USBTRAFFIC, "Device has USB Traffic control.",
                         "Device has no USB Traffic control.");
}

int X2Camera::deviceInfoHasST4Port(BasicStringInterface& text) {
  return capability_text(text, CAM_GUIDERPORT, "Device has Guide ST4Port.", "Device has no Guide ST4Port.");
}

int X2Camera::deviceInfoHasCool(BasicStringInterface& text) {
  X2_LOG("ZORVEX|X2CAMERA|deviceInfoHasCool|--------------------------------------------------");
  X2_LOG("ZORVEX|X2CAMERA|deviceInfoHasCool|%s: X2Camera::deviceInfoHasCool() BEGIN ", GetTimeStamp());
  // The result is held back so that the closing log line is written after the query has released
  // the mutex.
  const int result = capability_text(text, CONTROL_COOLER, "Device has Cooler.", "Device has no Cooler.");
  X2_LOG("ZORVEX|X2CAMERA|deviceInfoHasCool|%s: X2Camera::deviceInfoHasCool() end... ", GetTimeStamp());
  return result;
}

int X2Camera::deviceInfoBayerType(BasicStringInterface& text) {
  HostLock lock(mutex_);
  if (!linked_) return text.assign(kNotConnectedText);
  // For this control the answer is a pattern number and not a zero-for-yes flag: 1 to 4 select a
  // pattern, and every other value is reported as mono.
  switch (IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN)) {
    case 1: return text.assign("GBGR");
    case 2: return text.assign("GRBG");
    case 3: return text.assign("BGGR");
    case 4: return text.assign("RGGB");
    default: return text.assign("MONO");
  }
}

// Backs the range getters below. Without a link it returns before touching min, max and step, so
// the caller keeps whatever it put there; a caller that needs to tell the cases apart has to
// initialise them.
void X2Camera::control_range(int control, double& min, double& max, double& step) {
  HostLock lock(mutex_);
  if (!linked_) return;
  GetZORVEXParamMinMaxStep(handle_, static_cast<CONTROL_ID>(control), &min, &max, &step);
  X2_LOG("ZORVEX|X2CAMERA|deviceInfoGetRange|%d: %f %f %f", control, min, max, step);
}

void X2Camera::deviceInfoGetGainRange(double& min, double& max, double& step) {
  control_range(CONTROL_GAIN, min, max, step);
}

void X2Camera::deviceInfoGetOffsetRange(double& min, double& max, double& step) {
  control_range(CONTROL_OFFSET, min, max, step);
}

void X2Camera::deviceInfoGetHighSpeedUSBRange(double& min, double& max, double& step) {
  control_range(CONTROL_SPEED, min, max, step);
}

void X2Camera::deviceInfoGetUSBTrafficRange(double& min, double& max, double& step) {
  control_range(CONTROL_USBTRAFFIC, min, max, step);
}

void X2Camera::deviceInfoGetExposureRange(double& min, double& max, double& step) {
  control_range(CONTROL_EXPOSETIME, min, max, step);
}

void X2Camera::deviceInfoGetWhiteBalanceRedRange(double& min, double& max, double& step) {
  control_range(CONTROL_WBRED, min, max, step);
}

void X2Camera::deviceInfoGetWhiteBalanceGreenRange(double& min, double& max, double& step) {
  control_range(CONTROL_WBGREEN, min, max, step);
}

void X2Camera::deviceInfoGetWhiteBalanceBlueRange(double& min, double& max, double& step) {
  control_range(CONTROL_WBBLUE, min, max, step);
}

int X2Camera::countOfIntegerFields(int& count) {
  count = 0;
  return kOk;
}

// The count above is zero, so no index is valid; the outputs stay as they were.
int X2Camera::valueForIntegerField(int, BasicStringInterface&, BasicStringInterface&, int&) { return kOk; }

int X2Camera::countOfDoubleFields(int& count) {
  count = 0;
  return kOk;
}

// As with the integer fields, there is no valid index and nothing is written.
int X2Camera::valueForDoubleField(int, BasicStringInterface&, BasicStringInterface&, double&) { return kOk; }

int X2Camera::countOfStringFields(int& count) {
  // Must agree with valueForStringField, which answers index 0 alone.
  count = 1;
  return kOk;
}

// Not under the mutex itself: the Bayer query takes it.
int X2Camera::valueForStringField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                                  BasicStringInterface& value) {
  // Other indexes leave the three strings untouched and still report success.
  if (index != 0) return kOk;
  key.assign("DEBAYER");
  comment.assign("Debayer Pattern");
  // Without a link the value becomes the "not connected" sentence instead of a pattern.
  deviceInfoBayerType(value);
  return kOk;
}

int X2Camera::CCGetExtendedValueCount(int, int, int& count) {
  // The flag is set during linking from the speed control's availability: a camera without that
  // control offers no choice, one with it offers the two named below.
  count = has_speed_control_ ? 2 : 0;
  return kOk;
}

int X2Camera::CCGetExtendedValueName(int, int, int index, BasicStringInterface& name) {
  // The index is not checked against the count: anything but 0 yields the second name.
  name.assign(index == 0 ? "Higher Quality" : "Faster Download");
  return kOk;
}
