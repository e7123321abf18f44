// Temperature regulation, guide relays and the filter wheel.
#include <algorithm>
#include <cstdint>

#include "x2/host_lock.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

namespace {

constexpr int kCappedPulseMs = 3000;
constexpr int kLongestPulseMs = 65535;  // what ControlZORVEXGuide can take
// A wheel move is polled at most 10 times with a 1000 ms pause after each mismatch, so it can hold
// the caller for about 10 seconds.
constexpr int kWheelPolls = 10;
constexpr int kWheelPollMs = 1000;

// A guide pulse in milliseconds for the host's value (in 10 ms).
uint16_t pulse_ms(int host_value, bool uncapped) {
  // Widened to 64 bits before multiplying so that a large host value cannot overflow. A value of
  // 450 gives 4500 ms, cut to 3000 when capped; 7000 uncapped gives 70000, cut to 65535 so that it
  // fits the 16-bit result.
  int64_t ms = int64_t{host_value} * 10;
  if (!uncapped) ms = std::min<int64_t>(ms, kCappedPulseMs);
  return static_cast<uint16_t>(std::min<int64_t>(ms, kLongestPulseMs));
}

}  // namespace

int X2Camera::CCRegulateTemp(bool on, double setPoint) {
  HostLock lock(mutex_);
  if (!linked_) return kNoLink;
  if (!has_cooler_) return kNotOffered;
  const uint64_t handle = handle_;
  if (on) {
    regulating_ = true;
    ControlZORVEXTemp(handle, setPoint);
    // Kept because CCQueryTemperature sends this value to the camera again on each query while
    // regulation is on.
    set_point_ = setPoint;
  } else {
    // Turning off sets the manual power to 0 and clears the flag. With the flag left set, the next
    // CCQueryTemperature would send the set point again.
    SetZORVEXParam(handle, CONTROL_MANUALPWM, 0);
    regulating_ = false;
  }
  X2_LOG("ZORVEX|X2CAMERA|CCRegulateTemp|%s: X2Camera::CCRegulateTemp() end... ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCQueryTemperature(double& temperature, double& powerPercent, char*, int, bool& enabled,
                                 double& setPoint) {
  HostLock lock(mutex_);
  if (!linked_) {
    X2_LOG("ZORVEX|X2CAMERA|CCQueryTemperature|%s: X2Camera::CCQueryTemperature() end... ", GetTimeStamp());
    return kNoLink;
  }
  if (!has_cooler_) return kNotOffered;
  // While regulation is off, `enabled` is the one output written; temperature, power and set point
  // keep whatever the caller put in them.
  enabled = regulating_;
  if (regulating_) {
    const uint64_t handle = handle_;
    // Each query also advances the camera's temperature control.
    SetZORVEXParam(handle, CONTROL_COOLER, set_point_);
    temperature = GetZORVEXParam(handle, CONTROL_COOLTEMP);
    // Scales a PWM value of 0 to 255 to percent: 255 gives 100 and 51 gives 20.
    powerPercent = GetZORVEXParam(handle, CONTROL_COOLPWM) / 2.55;
    setPoint = GetZORVEXParam(handle, CONTROL_COOLER);
    X2_LOG("ZORVEX|X2CAMERA|CCQueryTemperature|%s: X2Camera::CCQueryTemperature(): dCurTemp: %.1f, dCurPower: "
           "%.1f, dCurSetPoint: %.1f ",
           GetTimeStamp(), temperature, powerPercent, setPoint);
  }
  return kOk;
}

int X2Camera::CCGetRecommendedSetpoint(double& setPoint) {
  HostLock lock(mutex_);
  // The output is written even without a cooler, as 100.0, and the return code tells the host that
  // it does not apply.
  setPoint = has_cooler_ ? -10.0 : 100.0;
  return has_cooler_ ? kOk : kNotOffered;
}

int X2Camera::CCSetFan(bool) {
  HostLock lock(mutex_);
  X2_LOG("ZORVEX|X2CAMERA|CCSetFan|%s: X2Camera::CCSetFan() not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCPulseOut(unsigned, bool, int) {
  HostLock lock(mutex_);
  X2_LOG("ZORVEX|X2CAMERA|CCPulseOut|%s: X2Camera::CCPulseOut() not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::CCActivateRelays(int xPlus, int xMinus, int yPlus, int yMinus, bool synchronous, bool, bool) {
  HostLock lock(mutex_);
  struct Pulse {
    int host_value;
    uint32_t direction;
    const char* name;  // null: not logged
  };
  // Ties each host argument to the direction number ControlZORVEXGuide takes. The pulses run one
  // after another in this order, so a move on both axes takes the sum of their times, with the
  // host lock held throughout.
  const Pulse pulses[] = {{xPlus, 3, "nXPlus"}, {xMinus, 0, "nXMinus"}, {yPlus, 2, "nYPlus"}, {yMinus, 1, nullptr}};
  const uint64_t handle = handle_;
  for (const Pulse& pulse : pulses) {
    // A value of 0 or less means no pulse in that direction. IsZORVEXControlAvailable returns 0
    // when the control is present, so any other result skips the pulse.
    if (pulse.host_value <= 0 || IsZORVEXControlAvailable(handle, CAM_GUIDERPORT) != 0) continue;
    // The `synchronous` flag is what lifts the 3000 ms cap.
    const uint16_t ms = pulse_ms(pulse.host_value, synchronous);
    if (pulse.name != nullptr)
      X2_LOG("ZORVEX|X2CAMERA|CCActivateRelays|%s: Guide %s, %d milliseconds ", GetTimeStamp(), pulse.name, ms);
    ControlZORVEXGuide(handle, pulse.direction, ms);  // returns when the pulse has ended
  }
  return kOk;
}

int X2Camera::filterCount(int&) {
  X2_LOG("ZORVEX|X2CAMERA|filterCount|%s: X2Camera::filterCount() ", GetTimeStamp());
  return kOk;
}

// The wheel takes one order character per slot; the move is done when it reports that slot.
int X2Camera::startFilterWheelMoveTo(int position) {
  // The order is one digit character, so just 0 to 9 can be expressed; 10 would give the character
  // after '9'.
  if (position < 0 || position > 9) {
    X2_LOG("ZORVEX|X2CAMERA|startFilterWheelMoveTo|%s: X2Camera::startFilterWheelMoveTo() no slot %d ",
           GetTimeStamp(), position);
    return kCommandFailed;
  }
  const uint64_t handle = handle_;
  char order[2] = {static_cast<char>('0' + position), '\0'};
  // The length of 1 leaves out the terminator: position 7 is sent as the single character '7'.
  SendOrder2ZORVEXCFW(handle, order, 1);
  bool arrived = false;
  for (int attempt = 0; attempt < kWheelPolls && !arrived; ++attempt) {
    // Refilled for each attempt with a first byte that is no digit, so a read that writes nothing
    // cannot pass for an arrival or repeat an old answer.
    char status[64] = {static_cast<char>(0xFF)};
    if (GetZORVEXCFWStatus(handle, status) != 0) continue;  // a failed read is not waited for
    arrived = status[0] == order[0];
    // Without a sleeper the polls follow each other directly, which makes the total wait much
    // shorter.
    if (!arrived && sleeper_ != nullptr) sleeper_->sleep(kWheelPollMs);
  }
  X2_LOG("ZORVEX|X2CAMERA|startFilterWheelMoveTo|%s: X2Camera::startFilterWheelMoveTo() %s end... ", GetTimeStamp(),
         arrived ? "arrived" : "did not arrive");
  return arrived ? kOk : kCommandFailed;
}

int X2Camera::isCompleteFilterWheelMoveTo(bool& complete) {
  // startFilterWheelMoveTo polls until the wheel arrives or the attempts run out, so no move is
  // left in progress when the host asks.
  complete = true;
  X2_LOG("ZORVEX|X2CAMERA|isCompleteFilterWheelMoveTo|%s: not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::endFilterWheelMoveTo() {
  X2_LOG("ZORVEX|X2CAMERA|endFilterWheelMoveTo|%s: not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::abortFilterWheelMoveTo() {
  X2_LOG("ZORVEX|X2CAMERA|abortFilterWheelMoveTo|%s: not implemented... ", GetTimeStamp());
  return kOk;
}

int X2Camera::reservedFilterWheelQuery() { return kOk; }

void X2Camera::reservedFilterWheelNotice() {}
