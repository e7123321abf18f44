// WinUSB cameras: each product installs its own device-interface class, so a camera is found by
// asking SetupAPI for the present devices of each product's class, and its type comes from the
// product code that found it.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/usb/winusb.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "zorvex.h"


namespace {

struct WinUsbProduct {
  const char* code;
  GUID guid;
  int32_t camType;
};

// The catalogue in lookup order: a name takes the first code it begins with, so the bare
// HAZEL comes after the longer HAZEL codes. HAZEL cameras register the class of HAZELS.
// clang-format off
constexpr WinUsbProduct kWinUsbProducts[] = {
    {"VIEWASPENE", {0x68F1A82A, 0xBE57, 0x40FE, {0xB7, 0x82, 0xC2, 0x64, 0xF6, 0xBB, 0x73, 0x64}}, 1006},
    {"DAMSONT",    {0x8BD68E8B, 0xCB73, 0x49DF, {0x98, 0xB8, 0xDB, 0x58, 0xAA, 0x4E, 0xD8, 0x05}}, -1},
    {"DAMSONV",    {0x97D669DB, 0xAD18, 0x46F1, {0x8F, 0xCB, 0x85, 0x06, 0x13, 0x52, 0xAA, 0x11}}, -1},
    {"DAMSONS",    {0x7EE02E92, 0x1EE4, 0x45E2, {0xAA, 0x25, 0xF6, 0x9F, 0xFF, 0xA5, 0x88, 0x5A}}, 2001},
    {"HAZELP",     {0x1621861C, 0xF52C, 0x4F8D, {0xBF, 0xC2, 0xDD, 0xC1, 0x4C, 0x6A, 0x33, 0xDE}}, 453},
    {"HAZELS",     {0x9B0F2D5A, 0x7A29, 0x4680, {0x90, 0x4E, 0x68, 0xB6, 0x92, 0x00, 0x40, 0xA7}}, 400},
    {"HAZELL",     {0xFAD10FD6, 0x322E, 0x406A, {0x8E, 0xFB, 0x21, 0xE6, 0x41, 0xFE, 0x8F, 0xD2}}, 891},
    {"HAZEL",      {0x9B0F2D5A, 0x7A29, 0x4680, {0x90, 0x4E, 0x68, 0xB6, 0x92, 0x00, 0x40, 0xA7}}, 400},
    {"HOLLYS",     {0x6333544C, 0x40F8, 0x4640, {0x84, 0xBA, 0x8C, 0x36, 0xBA, 0x48, 0x01, 0x6B}}, 892},
    {"HOLLYT",     {0x47ACCC49, 0xD19F, 0x4EA4, {0xAD, 0xD8, 0x72, 0xB2, 0x44, 0xE3, 0xF7, 0xA1}}, 905},
    {"JUNIPER",    {0xC7CC75C3, 0x243E, 0x418E, {0x88, 0x54, 0xD5, 0xDE, 0x81, 0xC8, 0xC0, 0x18}}, 893},
    {"KAPOK",      {0xD8CEC92B, 0x02B8, 0x45A5, {0x85, 0x4E, 0xA5, 0x1D, 0xFF, 0x1E, 0x45, 0x8D}}, 894},
    {"LARCH",      {0xAF7ADD0B, 0x6E3E, 0x4E96, {0xB0, 0xA8, 0x7A, 0xA5, 0x86, 0x43, 0x37, 0x49}}, 613},
    {"OSIER",      {0x9E34C79D, 0xE3D5, 0x4D88, {0x8F, 0x50, 0x1D, 0x5D, 0x20, 0x47, 0xFA, 0xAD}}, 895},
    {"PEAR",       {0x163F7A65, 0x8405, 0x4919, {0xB8, 0x49, 0x54, 0xC6, 0xAC, 0xE8, 0x3B, 0x75}}, 896},
    {"PECAN",      {0x2324F02B, 0x5AC8, 0x75AF, {0x7C, 0xB7, 0x30, 0xB5, 0x71, 0x22, 0xD2, 0x16}}, 897},
    {"VIEWBALSAP", {0x01630357, 0x6BEA, 0x4E7E, {0x96, 0x00, 0x6D, 0xEA, 0xB4, 0xBC, 0xD5, 0x43}}, 220},
};
// clang-format on

constexpr GUID kNoGuid{};

// The camera types by full product code; every other HAZEL name is a HAZEL.
int32_t CamTypeOfCode(const char* code) {
  for (const WinUsbProduct& p : kWinUsbProducts)
    if (std::strcmp(code, p.code) == 0) return p.camType;
  return std::strncmp(code, "HAZEL", 5) == 0 ? 400 : -1;
}


// The detail record of interface 0 of the list, or null.
std::unique_ptr<uint8_t[]> InterfaceDetail(HDEVINFO list, const GUID* guid) {
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(list, nullptr, guid, 0, &data)) return nullptr;
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailA(list, &data, nullptr, 0, &size, nullptr);
  // The size comes from the system: it must hold the record and fit a path we can keep.
  constexpr size_t kPathAt = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  if (size < kPathAt + 1 || size > kPathAt + kWinUsbPathChars + 1) return nullptr;
  auto buffer = std::make_unique<uint8_t[]>(std::max<size_t>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(list, &data, detail, size, &size, nullptr)) return nullptr;
  buffer[size - 1] = 0;
  return buffer;
}

}  // namespace

const GUID* GetWINUSBGuid(const char* code) {
  if (code == nullptr) return &kNoGuid;
  for (const WinUsbProduct& p : kWinUsbProducts)
    if (std::strncmp(code, p.code, std::strlen(p.code)) == 0) return &p.guid;
  return &kNoGuid;
}

int32_t GetWINUSBCamType(const char* code) { return code == nullptr ? -1 : CamTypeOfCode(code); }

int32_t GetWINUSBDevicePath(const GUID* guid, char* path) {
  if (guid == nullptr || path == nullptr) return 0;
  HDEVINFO list = SetupDiGetClassDevsA(guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE || list == nullptr) return 0;
  const std::unique_ptr<uint8_t[]> detail = InterfaceDetail(list, guid);
  if (detail != nullptr)
    std::snprintf(path, kWinUsbPathChars + 1, "%s",
                  reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail.get())->DevicePath);
  SetupDiDestroyDeviceInfoList(list);
  return detail != nullptr ? 1 : 0;
}

int32_t OpenWINUSBDevice(HANDLE* file, const GUID* guid) {
  if (file == nullptr) return -1;
  char path[kWinUsbPathChars + 1] = {};
  if (GetWINUSBDevicePath(guid, path) == 0) return -1;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  *file = h;
  return 0;
}

int32_t CloseWINUSBDevice(HANDLE file) { return CloseHandle(file) ? 0 : -1; }

namespace zv {

bool OpenWinUsbCamera(const char* code, HANDLE* file) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|WinUSB|try %s", code);
  return OpenWINUSBDevice(file, GetWINUSBGuid(code)) == 0;
}

bool MakeWinUsbCamera(const char* code, uint32_t record) {
  if (InitZORVEXClass(GetWINUSBCamType(code), record) == 0) return true;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|WinUSB|InitZORVEXClass ERROR %s", code);
  ResetCyDev(record);
  return false;
}


}  // namespace zv
