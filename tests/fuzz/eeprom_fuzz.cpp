// Answers the camera's EEPROM reads with fuzzed bytes (short, failed or whole) on a vendor-kit
// device: the series and colour block behind the camera-type refinements, and the serial with
// its rendering into the camera id.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "fuzzed_usb_device.h"
#include "platform/usb/cyapi.h"
#include "sdk/discovery.h"
#include "sdk/eeprom_read.h"
#include "sdk/series_match.h"

namespace {

using zv::fuzz::check;

// Bases of the USB3 refinement: each kind of row, a base that is its own type, and none.
constexpr uint32_t kBases[] = {4000, 4006, 4009, 4042, 4061, 4054, 4070, 0, 4001};
constexpr size_t kSerialBytes = 16;
constexpr size_t kRenderedBytes = 18;  // 17 characters at most and the terminator

void ReadAndRenderSerial(CCyUSBDevice& device, FuzzedDataProvider& in) {
  uint8_t serial[kSerialBytes] = {};
  const uint16_t address = in.ConsumeIntegral<uint16_t>();
  if (!ReadCameraEeprom(device, address, address, serial, kSerialBytes)) return;
  const auto rendered = std::make_unique<char[]>(kRenderedBytes);  // exact, for the sanitizer
  RenderSerial(serial, rendered.get());
  const size_t length = std::strlen(rendered.get());
  check(length == 16 || length == 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  zv::usb::DeviceIdentity identity;
  identity.vendor_id = 0x1618;
  identity.product_id = in.ConsumeIntegral<uint16_t>();
  identity.interface_guid = CYUSBDRV_GUID;
  identity.path = "fuzz-eeprom";
  auto device = std::make_shared<zv::fuzz::FuzzedUsbDevice>(in, identity);
  zv::usb::UsbBus::instance().attach(device);
  {
    CCyUSBDevice cy;  // opens the one device of the class
    while (in.remaining_bytes() > 0) {
      switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
          KITESeriesMatch(&cy, in.PickValueInArray(kBases));
          break;
        case 1:
          WRENSeriesMatch(&cy);
          break;
        case 2:
          TERNDAMSONSeriesMatch(&cy);
          break;
        default:
          ReadAndRenderSerial(cy, in);
          break;
      }
    }
  }
  zv::usb::UsbBus::instance().detach(device);
  return 0;
}
