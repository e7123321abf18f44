// Answers a camera's interrupt status reads with fuzzed blocks (short, failed or whole, for any
// interrupt read length): the host cooler's reading with its humidity bytes, its regulator step,
// and the CCD filter wheel's position byte. Every temperature taken is finite and inside the
// thermistor's range, the humidity is the two bytes it names, and the wheel's status is its
// position's character, or the order before the last when the block did not come.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "camera/ccd_filter_wheel.h"
#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "scripted_usb_device.h"
#include "transport/conversions.h"

namespace {

using zv::fuzz::check;

constexpr uint8_t kInterruptIn = 0x81;
constexpr size_t kMaxReadLength = 256;
constexpr size_t kMaxAnswers = 8;
constexpr int kMaxOperations = 24;  // each takes library pauses: more would only slow the run

bool thermistor_range(double celsius) {
  return std::isfinite(celsius) && celsius >= zv::resistance_to_celsius(zv::kThermistorMaxKohm) &&
         celsius <= zv::resistance_to_celsius(zv::kThermistorMinKohm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fast = (zv::platform::set_time_scale(10000), true);
  (void)fast;
  FuzzedDataProvider in(data, size);
  ZORBASE cam;
  cam.usbtype = ZORVEX_USBTYPE_CYUSB;
  cam.intinep = kInterruptIn;
  cam.intreadlen = in.ConsumeIntegralInRange<uint32_t>(0, kMaxReadLength);
  cam.targetTEMP = in.ConsumeFloatingPoint<double>();
  cam.cfworder = static_cast<char>(in.ConsumeIntegral<uint8_t>());
  cam.cfwlastorder = static_cast<char>(in.ConsumeIntegral<uint8_t>());
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(
      0x4041, std::vector<zv::usb::EndpointInfo>{{kInterruptIn, zv::usb::EndpointType::Interrupt}});
  device->script_pipe(kInterruptIn, zv::fuzz::TakeAnswers(in, kMaxAnswers, kMaxReadLength));
  zv::fuzz::PluggedDevice plugged(device);
  const uint64_t handle = plugged.handle();
  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        double humidity = -1;
        if (cam.readCoolerMillivolt(handle, &humidity) == 0) {
          check(thermistor_range(cam.currentTEMP));
          check(humidity >= 0 && humidity <= 0xFFFF);
        }
        break;
      }
      case 1: {
        double celsius = 0, pwm = 0;
        cam.ReadChipTempAndPWM(handle, &celsius, &pwm);
        check(thermistor_range(celsius) && pwm >= 0 && pwm <= 255);
        break;
      }
      case 2:
        cam.ControlCamTemp(handle, 255);
        check(std::isfinite(cam.currentPWM) && cam.currentPWM >= 0 && cam.currentPWM <= 255);
        break;
      default: {
        const char before_last = cam.cfwlastorder;
        char status = 0;
        const int32_t ret = zv::read_cfw_status_block(cam, handle, &status, "FUZZ");
        if (ret != 0) check(status == before_last);
        break;
      }
    }
  }
  return 0;
}
