// The inter-camera serial port and the small OLED display of the cameras that have them.
// Display lines are copied bounded and terminated before the camera draws them.
#include <cstring>

#include "sdk/export_guard.h"
#include "zorvex.h"

namespace {

using zv::api::ForwardStatus;
using zv::api::kRefused;

// The display is 96 pixels wide: no line it can show comes near this.
constexpr size_t kOledLineChars = 64;

// A caller's line, at most kOledLineChars characters, always terminated; empty for null.
class OledLine {
 public:
  explicit OledLine(const char* text) {
    if (text == nullptr) return;
    const size_t n = strnlen(text, kOledLineChars);
    std::memcpy(text_, text, n);
    text_[n] = '\0';
  }
  char* get() { return text_; }

 private:
  char text_[kOledLineChars + 1] = {};
};

}  // namespace

uint32_t SetZORVEXInterCamSerialParam(uint64_t handle, uint32_t opt) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.SetInterCamSerialParam(handle, opt); });
}

uint32_t ZORVEXInterCamSerialTX(uint64_t handle, char* buf, uint32_t length) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    return buf == nullptr && length > 0 ? kRefused : cam.InterCamSerialTX(handle, buf, length);
  });
}

uint32_t ZORVEXInterCamSerialRX(uint64_t handle, char* buf) {
  return ForwardStatus(handle,
                        [&](ZORBASE& cam, uint64_t) { return buf == nullptr ? kRefused : cam.InterCamSerialRX(handle, buf); });
}

uint32_t ZORVEXInterCamOledOnOff(uint64_t handle, uint8_t on) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.InterCamOledOnOff(handle, on); });
}

uint32_t SetZORVEXInterCamOledBrightness(uint64_t handle, uint8_t brightness) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.SetInterCamOledBrightness(handle, brightness); });
}

uint32_t SendFourLine2ZORVEXInterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    OledLine l1(line1), l2(line2), l3(line3), l4(line4);
    return cam.SendFourLine2InterCamOled(handle, l1.get(), l2.get(), l3.get(), l4.get());
  });
}

uint32_t SendTwoLine2ZORVEXInterCamOled(uint64_t handle, char* line1, char* line2) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    OledLine l1(line1), l2(line2);
    return cam.SendTwoLine2InterCamOled(handle, l1.get(), l2.get());
  });
}

uint32_t SendOneLine2ZORVEXInterCamOled(uint64_t handle, char* line1) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) {
    OledLine l1(line1);
    return cam.SendOneLine2InterCamOled(handle, l1.get());
  });
}
