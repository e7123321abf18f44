// WinUSB devices with fuzzed device paths on the bus, found through the SetupAPI shapes: the
// library's path lookup and open by product code, and the interface-detail call itself with
// fuzzed record sizes, member indexes and caller buffers. Buffers are exactly as large as the
// caller says, so the address sanitizer sees any byte written past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzzed_usb_device.h"
#include "platform/usb/winusb.h"
#include "sdk/discovery.h"

namespace {

using zv::fuzz::check;

constexpr const char* kCodes[] = {"HOLLYS", "HAZEL", "LARCH", "HAZELX", "DAMSONT"};
constexpr size_t kMostDevices = 3;
constexpr size_t kLongestPath = 2 * kWinUsbPathChars;

void LookUpByCode(FuzzedDataProvider& in) {
  const std::string code = in.ConsumeBool() ? in.PickValueInArray(kCodes) : in.ConsumeRandomLengthString(16);
  GetWINUSBCamType(code.c_str());
  const GUID* guid = GetWINUSBGuid(code.c_str());
  auto path = std::make_unique<char[]>(kWinUsbPathChars + 1);
  if (GetWINUSBDevicePath(guid, path.get()) == 1) check(std::strlen(path.get()) <= kWinUsbPathChars);
  HANDLE file = nullptr;
  if (OpenWINUSBDevice(&file, guid) == 0) check(CloseWINUSBDevice(file) == 0);
}

// One interface-detail call as a careless caller might make it.
void AskForDetail(FuzzedDataProvider& in, const GUID& guid) {
  HDEVINFO list = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = in.ConsumeBool() ? sizeof data : in.ConsumeIntegral<DWORD>();
  const DWORD member = in.ConsumeIntegralInRange<DWORD>(0, kMostDevices);
  SetupDiEnumDeviceInterfaces(list, nullptr, &guid, member, &data);
  if (in.ConsumeBool()) data.Reserved = in.ConsumeIntegral<ULONG_PTR>();
  const auto size = in.ConsumeIntegralInRange<DWORD>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), kLongestPath + 16);
  auto buffer = std::make_unique<uint8_t[]>(size);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.get());
  detail->cbSize = in.ConsumeBool() ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) : in.ConsumeIntegral<DWORD>();
  DWORD required = 0;
  if (SetupDiGetDeviceInterfaceDetailA(list, &data, detail, size, &required, nullptr))
    check(required <= size && std::memchr(detail->DevicePath, 0, size - sizeof(DWORD)) != nullptr);
  check(SetupDiDestroyDeviceInfoList(list));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const GUID guid = *GetWINUSBGuid(in.PickValueInArray(kCodes));
  std::vector<std::shared_ptr<zv::fuzz::FuzzedUsbDevice>> devices;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, kMostDevices);
  for (size_t i = 0; i < count; ++i) {
    zv::usb::DeviceIdentity identity;
    identity.transport = zv::usb::Transport::WinUsb;
    identity.interface_guid = guid;
    identity.path = in.ConsumeRandomLengthString(kLongestPath);
    devices.push_back(std::make_shared<zv::fuzz::FuzzedUsbDevice>(in, identity));
    zv::usb::UsbBus::instance().attach(devices.back());
  }
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeBool())
      LookUpByCode(in);
    else
      AskForDetail(in, guid);
  }
  for (const auto& device : devices) zv::usb::UsbBus::instance().detach(device);
  return 0;
}
