// Camera discovery: the scan of both transports into the device table, the per-device probes
// the scan and the hot-plug checks share, and the WinUSB interface-class lookups.
#pragma once

#include <cstdint>

#include "platform/usb/cyapi.h"
#include "platform/win32/win32.h"
#include "sdk/hotplug.h"

constexpr uint32_t kCameraIdSlots = 100;
constexpr uint32_t kScanIdBytes = 64;
// Room GetIdFromUSBCam needs in its id buffer (a CyDev.camid).
constexpr uint32_t kCamIdBytes = 64;
// Longest WinUSB device path GetWINUSBDevicePath gives, terminator excluded.
constexpr uint32_t kWinUsbPathChars = 1024;

// Accepted vendor/product pairs of the vendor kit's driver, slot by slot (unused slots zero).
extern const uint16_t cameravid[kCameraIdSlots];
extern const uint16_t camerapid[kCameraIdSlots];
// The ids of the cameras the last scan found, handed to the scan event.
extern char scanIdList[8][kScanIdBytes];

// 1 when the pair is an accepted camera (both ids stored in the record first), else 0.
int32_t DeviceIsCYUSBZORVEX(uint32_t index, uint32_t vid, uint32_t pid);
// Appends the rendered serial to camid (kCamIdBytes bytes): 16. 0 when nothing was read,
// -1 when the record's camera is not on the vendor kit.
int32_t GetIdFromUSBCam(CCyUSBDevice* device, char* camid);
// The 16 or 17 characters of a 16-byte serial, with terminator, into out (at least 18 bytes).
void RenderSerial(const uint8_t serial[16], char* out);

// WinUSB product codes.
const GUID* GetWINUSBGuid(const char* code);
int32_t GetWINUSBCamType(const char* code);
// path: kWinUsbPathChars + 1 bytes. 1 when a present device of the class was found, else 0.
int32_t GetWINUSBDevicePath(const GUID* guid, char* path);
int32_t OpenWINUSBDevice(HANDLE* file, const GUID* guid);
int32_t CloseWINUSBDevice(HANDLE file);

namespace zv {

// The scan behind ScanZORVEXInside: both transports into the free records; sets numdev and
// returns it.
uint32_t DiscoverCameras();

// The probe of an open vendor-kit device into the free record `record`. On success the record
// holds the device object as its handle, vid and pid, the camera with its transport fields and
// the id prefix in camid, and `id` (kCamIdBytes) holds the whole id; true. On refusal the
// record is free again and the device object is still the caller's; false.
bool ProbeCyUsbCamera(CCyUSBDevice* device, uint32_t record, char* id);

// Opens the device file of the first present device of the class of WinUSB product `code`.
bool OpenWinUsbCamera(const char* code, HANDLE* file);
// Makes the camera of product `code` into the free record `record` (camera object and id
// prefix); false, with the record free, when the factory refuses the type.
bool MakeWinUsbCamera(const char* code, uint32_t record);

}  // namespace zv
