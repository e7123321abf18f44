// Answers a USB3 camera's control reads with fuzzed bytes (short, failed or whole): the firmware
// cooler's reading and the filter wheel's answers. A temperature is finite and within what four
// bytes can state, the cooler's PWM stays on its 0..255 scale, and a wheel has at most nine slots
// (or the exchange failed).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "camera/filter_wheel.h"
#include "camera/firmware_cooler.h"
#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "scripted_usb_device.h"
#include "zorvex.h"

namespace {

using zv::fuzz::check;

constexpr size_t kMaxAnswers = 16;
constexpr int kMaxOperations = 24;  // each takes library pauses: more would only slow the run
constexpr size_t kLongestAnswer = 8;
constexpr double kWarmestStated = 0xFFFF / 10.0;
constexpr uint32_t kMostSlots = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fast = (zv::platform::set_time_scale(10000), true);
  (void)fast;
  FuzzedDataProvider in(data, size);
  ZORBASE cam;
  cam.usbtype = ZORVEX_USBTYPE_CYUSB;
  cam.flagtempauto = in.ConsumeBool() ? 1 : 0;
  cam.lastPWM = in.ConsumeIntegralInRange<uint8_t>(0, 255);
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(0x4041, std::vector<zv::usb::EndpointInfo>{});
  device->script_control(zv::fuzz::TakeAnswers(in, kMaxAnswers, kLongestAnswer));
  zv::fuzz::PluggedDevice plugged(device);
  const uint64_t handle = plugged.handle();
  zv::FirmwareCooler cooler(cam, "FUZZ");
  zv::FilterWheel wheel(cam, "FUZZ");
  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const double celsius = cooler.temperature(handle);
        check(std::isfinite(celsius) && std::fabs(celsius) <= kWarmestStated);
        break;
      }
      case 1: {
        const double pwm = cooler.pwm();
        check(pwm >= 0 && pwm <= zv::kCoolerMaxPwm);
        break;
      }
      case 2: {
        const uint32_t slots = wheel.slots(handle);
        check(slots == ZORVEX_ERROR || slots <= kMostSlots);
        break;
      }
      case 3: {
        char status = 0;
        wheel.status(handle, &status);
        break;
      }
      default:
        wheel.plugged(handle);
        break;
    }
  }
  return 0;
}
