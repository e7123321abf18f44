// SetupAPI enumeration of device interfaces and CreateFileA on device paths, over the bus.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/usb/device_file.h"
#include "platform/usb/host_state.h"
#include "platform/usb/winusb.h"

namespace zv::usb::detail {

// The count follows the kernel object, not the device claim: an interface handle can keep the
// claim, and so the device, open after this count has dropped.
DeviceFile::DeviceFile(std::shared_ptr<DeviceClaim> claim) : claim_(std::move(claim)) {
  ++host_state().device_files;
}

DeviceFile::~DeviceFile() { --host_state().device_files; }

namespace {

constexpr DWORD SPINT_ACTIVE = 0x1;

// A snapshot of the present interfaces of one class, as SetupDiGetClassDevsA found them.
class DeviceInfoList : public platform::KernelObject {
 public:
  // Kept so that enumeration can refuse a class other than the one the snapshot was taken for.
  GUID guid{};
  std::vector<std::string> paths;
};

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The snapshot entry an interface record names (its Reserved field holds index + 1).
const std::string* entry_of(const DeviceInfoList& list, const SP_DEVICE_INTERFACE_DATA* data) {
  // Reserved 0 marks a record that enumeration never filled. With three paths, 1 to 3 are accepted
  // and map to indexes 0 to 2; 4 is rejected.
  if (data == nullptr || data->Reserved == 0 || data->Reserved > list.paths.size()) return nullptr;
  return &list.paths[data->Reserved - 1];
}

}  // namespace
}  // namespace zv::usb::detail

using namespace zv::usb::detail;

// Copies the paths of the matching devices into a list object and returns a handle to it. Devices
// plugged or unplugged later don't change the list, so member indexes stay stable while the caller
// walks it. No match still gives a valid handle, with an empty list.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags) {
  if (classGuid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_shared<DeviceInfoList>();
  list->guid = *classGuid;
  // Vendor-kit devices come before WinUSB ones, each group in plug order; this fixes what a
  // memberIndex refers to.
  for (auto transport : {zv::usb::Transport::VendorKit, zv::usb::Transport::WinUsb})
    for (const auto& d : zv::usb::UsbBus::instance().devices(transport))
      if (d->identity().interface_guid == *classGuid) list->paths.push_back(d->identity().path);
  return zv::platform::register_kernel_object(list);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, void*, const GUID* interfaceClassGuid, DWORD memberIndex,
                                 SP_DEVICE_INTERFACE_DATA* deviceInterfaceData) {
  auto list = zv::platform::resolve_as<DeviceInfoList>(deviceInfoSet);
  if (!list) return fail(ERROR_INVALID_HANDLE);
  // The caller must set cbSize before the call; a record of another size is refused before
  // anything is written to it.
  if (interfaceClassGuid == nullptr || deviceInterfaceData == nullptr ||
      deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return fail(ERROR_INVALID_PARAMETER);
  // A foreign class ends the enumeration just as running past the last entry does, so a caller
  // looping until ERROR_NO_MORE_ITEMS stops in both cases.
  if (!(*interfaceClassGuid == list->guid) || memberIndex >= list->paths.size()) return fail(ERROR_NO_MORE_ITEMS);
  deviceInterfaceData->InterfaceClassGuid = list->guid;
  deviceInterfaceData->Flags = SPINT_ACTIVE;
  deviceInterfaceData->Reserved = memberIndex + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void*) {
  auto list = zv::platform::resolve_as<DeviceInfoList>(deviceInfoSet);
  if (!list) return fail(ERROR_INVALID_HANDLE);
  const std::string* path = entry_of(*list, deviceInterfaceData);
  if (path == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // Offset of the path within the structure, plus the text, plus its terminator: a 30-character
  // path needs the offset and 31 bytes.
  const size_t needed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path->size() + 1;
  // Reported before the buffer checks, because callers usually ask twice: first with no buffer and
  // size 0, which fails with ERROR_INSUFFICIENT_BUFFER but yields the size, then with a buffer
  // that large.
  if (requiredSize != nullptr) *requiredSize = static_cast<DWORD>(needed);
  if (detail == nullptr) return fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return fail(ERROR_INVALID_PARAMETER);
  if (detailSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path->c_str(), path->size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  // The type check keeps a handle of another kind from being unregistered through this call.
  if (!zv::platform::resolve_as<DeviceInfoList>(deviceInfoSet)) return fail(ERROR_INVALID_HANDLE);
  zv::platform::unregister_kernel_object(deviceInfoSet);
  return TRUE;
}

// Opens the device at the path and wraps it in a file handle. The access, sharing and attribute
// arguments are ignored; whether the open is exclusive comes from the host setting alone.
HANDLE CreateFileA(LPCSTR path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr || disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto device = zv::usb::UsbBus::instance().find_by_path(path);
  if (!device) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Read once and handed to both the open and the claim, so that the later close uses the same
  // mode even if the setting changes in between.
  const bool exclusive = zv::usb::device_files_exclusive();
  const zv::usb::Status opened = device->open(exclusive);
  if (opened != zv::usb::Status::Ok) {
    // Gone means the device left between the lookup and the open, which looks to the caller like a
    // path that was never there.
    SetLastError(opened == zv::usb::Status::Gone ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Built only after a successful open, since the claim's destructor performs the matching close.
  auto claim = std::make_shared<DeviceClaim>(std::move(device), exclusive);
  return zv::platform::register_kernel_object(std::make_shared<DeviceFile>(std::move(claim)));
}
