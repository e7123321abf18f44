// Runs the USB2 cameras' exposure setters, whose row time comes from sensor registers read back
// over I2C (the AR sensors' line length, the register-9 sensors' column size, blanking, shutter
// delay and address modes), against a scripted camera that answers those reads whole, short or
// not at all, for any exposure the application asks (negative, huge, not a number), readout speed
// and depth, and for MARTIN_C's traffic and window, which read the line length back too. Whatever
// the sensor reads back, an exposure programs at least one row and the firmware timer request
// carries its four bytes with the first one 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "registered_camera.h"
#include "scripted_usb_device.h"
#include "transport/requests.h"

namespace {

using zv::fuzz::check;

constexpr uint16_t kProduct = 0x0201;
constexpr size_t kMaxReads = 16;
constexpr int kMaxOperations = 4;

struct Model {
  std::unique_ptr<ZORBASE> camera;
  bool martin = false;
};

std::vector<Model>& Models() {
  static std::vector<Model> models = [] {
    zv::platform::set_time_scale(10000);
    std::vector<Model> m;
    for (const char* name : {"EGRET", "MARTIN_C", "WREN", "SISKIN_C"})
      m.push_back({zv::fuzz::MakeRegisteredCamera(name), std::string_view(name) == "MARTIN_C"});
    return m;
  }();
  return models;
}

bool IntegrationRegister(uint16_t reg) {
  return reg == zv::reg9::kIntegrationRows || reg == zv::ar::kIntegrationRows ||
         reg == zv::ar::kProcessorIntegrationRows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Model& model = Models()[in.ConsumeIntegralInRange<size_t>(0, Models().size() - 1)];
  ZORBASE& cam = *model.camera;
  cam.usbspeed = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  cam.cambits = in.ConsumeBool() ? 8 : 16;
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(kProduct, std::vector<zv::usb::EndpointInfo>{});
  device->script_control(zv::fuzz::TakeAnswers(in, kMaxReads, 2));
  zv::fuzz::PluggedDevice plugged(device);
  const uint64_t handle = plugged.handle();

  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    switch (model.martin ? in.ConsumeIntegralInRange(0, 2) : 0) {
      case 1:
        cam.SetChipUSBTraffic(handle, in.ConsumeIntegral<uint32_t>());
        break;
      case 2:
        cam.SetChipResolution(handle, 0, 0, in.ConsumeIntegralInRange<uint32_t>(0, 800),
                              in.ConsumeIntegralInRange<uint32_t>(0, 600));
        break;
      default:
        cam.SetChipExposeTime(handle, in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                                       : in.ConsumeIntegralInRange<uint32_t>(0, 600000000));
        break;
    }
  }
  for (const zv::fuzz::SentControl& c : device->sent_controls()) {
    if (c.setup.request == zv::kRequestFirmwareTimer) check(c.data.size() == 4 && c.data[0] == 0);
    if (c.setup.request == zv::kRequestTwoByteRegisterWrite && IntegrationRegister(c.setup.index)) {
      check(c.data.size() == 2);
      check((c.data[0] << 8 | c.data[1]) != 0);
    }
  }
  return 0;
}
