/*
 * Turns each accessory call into one line of text and answers a result the test chose, so a test
 * can compare both the arguments that reached the camera and the code that came back. The
 * overrides all go through note, which appends to a list shared under a mutex; the handle is left
 * out of the text. AccessRig puts such a camera into record 0, then handle_for rewrites that
 * record's flags and picks the handle for the state wanted.
 */
#include "support/access_rig.h"

#include <memory>

namespace zv::test {

namespace {

// A std::string can't be built from a null pointer, and the spelled-out form keeps a null line
// distinct from an empty one.
std::string text(const char* s) { return s == nullptr ? "(null)" : std::string(s); }

}  // namespace

// Returns a copy made under the lock, so a test can walk it while other threads still record.
std::vector<std::string> AccessoryCamera::accessory_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int32_t AccessoryCamera::note(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  return result;
}

using std::to_string;

int32_t AccessoryCamera::AutoTempControl(uint64_t, double celsius) {
  return note("AutoTempControl " + to_string(celsius));
}
int32_t AccessoryCamera::Send2GuiderPort(uint64_t, uint32_t direction, uint16_t duration_ms) {
  return note("Send2GuiderPort " + to_string(direction) + " " + to_string(duration_ms));
}
int32_t AccessoryCamera::SetFocusSetting(uint64_t, uint32_t focusx, uint32_t focusy) {
  return note("SetFocusSetting " + to_string(focusx) + " " + to_string(focusy));
}
int32_t AccessoryCamera::SetInterCamSerialParam(uint64_t, uint32_t speed_index) {
  return note("SetInterCamSerialParam " + to_string(speed_index));
}
// Takes exactly `length` bytes, so zeros inside the data are kept and no terminator is needed.
int32_t AccessoryCamera::InterCamSerialTX(uint64_t, char* data, uint32_t length) {
  return note("InterCamSerialTX " + std::string(data, length));
}
// Writes two bytes whatever `result` is, so the buffer needs room for both.
int32_t AccessoryCamera::InterCamSerialRX(uint64_t, char* buffer) {
  buffer[0] = 'r';
  buffer[1] = '\0';
  return note("InterCamSerialRX");
}
int32_t AccessoryCamera::InterCamOledOnOff(uint64_t, uint8_t on) { return note("InterCamOledOnOff " + to_string(on)); }
int32_t AccessoryCamera::SetInterCamOledBrightness(uint64_t, uint8_t brightness) {
  return note("SetInterCamOledBrightness " + to_string(brightness));
}
int32_t AccessoryCamera::SendFourLine2InterCamOled(uint64_t, char* line1, char* line2, char* line3, char* line4) {
  return note("SendFourLine2InterCamOled " + text(line1) + "|" + text(line2) + "|" + text(line3) + "|" + text(line4));
}
int32_t AccessoryCamera::SendTwoLine2InterCamOled(uint64_t, char* line1, char* line2) {
  return note("SendTwoLine2InterCamOled " + text(line1) + "|" + text(line2));
}
int32_t AccessoryCamera::SendOneLine2InterCamOled(uint64_t, char* line) {
  return note("SendOneLine2InterCamOled " + text(line));
}
int32_t AccessoryCamera::GetCameraStatus(uint64_t, uint8_t* status) {
  *status = 0x5A;
  return note("GetCameraStatus");
}
// The length follows the text: order "3" with length 1 gives "SendOrder2CFW 3 1".
int32_t AccessoryCamera::SendOrder2CFW(uint64_t, char* order, uint32_t length) {
  return note("SendOrder2CFW " + std::string(order, length) + " " + to_string(length));
}
int32_t AccessoryCamera::GetCFWStatus(uint64_t, char* status) {
  *status = '3';
  return note("GetCFWStatus");
}
int32_t AccessoryCamera::IsCFWPlugged(uint64_t) { return note("IsCFWPlugged"); }
int32_t AccessoryCamera::ControlShutter(uint64_t, uint8_t status) { return note("ControlShutter " + to_string(status)); }
int32_t AccessoryCamera::GetShutterStatus(uint64_t) { return note("GetShutterStatus"); }
// The value comes from `humidity`; `result` has no effect here.
double AccessoryCamera::GetChipHumidity(uint64_t) {
  note("GetChipHumidity");
  return humidity;
}
// The pointer is recorded only as given ("d") or null ("-"), because an address would differ
// between runs.
int32_t AccessoryCamera::I2C_Write(uint64_t, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) {
  return note("I2C_Write " + to_string(a) + " " + to_string(b) + " " + to_string(c) + " " + (d ? "d" : "-") + " " +
              to_string(e));
}
int32_t AccessoryCamera::I2C_Read(uint64_t, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) {
  return note("I2C_Read " + to_string(a) + " " + to_string(b) + " " + to_string(c) + " " + (d ? "d" : "-") + " " +
              to_string(e));
}

AccessRig::AccessRig() {
  platform::set_time_scale(100);
  auto camera = std::make_unique<AccessoryCamera>();
  // Set again here because set_camera replaces the camera that AttachedCamera's constructor had
  // prepared.
  camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  camera_ = camera.get();
  attached.set_camera(std::move(camera));
  attached.put_in_record(0);
  handle_for(RecordState::Open);
}

// Both flags are written on each call, so nothing lingers from an earlier state. Unknown and Null
// leave the record open and differ only in the handle.
uint64_t AccessRig::handle_for(RecordState state) {
  record().isopen = state == RecordState::Closed ? 0 : 1;
  record().status = state == RecordState::Removed ? ZORVEX_CAMERA_REMOVED : 0;
  if (state == RecordState::Unknown) return attached.handle + 1;
  if (state == RecordState::Null) return 0;
  return attached.handle;
}

}  // namespace zv::test
