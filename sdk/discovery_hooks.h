// How the scan and the hot-plug checks turn a device into a camera record. Camera discovery
// (the vendor/product table, the series match, the WinUSB interface classes, the serial) and the
// model factory install these entries; until they do, the scan finds no camera and the checks
// see the devices but create no camera for them.
#pragma once

#include <cstdint>

#include "platform/usb/cyapi.h"
#include "platform/win32/win32.h"

namespace zv {

struct DiscoveryHooks {
  // ScanZORVEXInside: fills records from index 0, sets numdev and returns the cameras found.
  uint32_t (*scan)() = nullptr;

  // Makes the camera of the open vendor-kit `device` in the free record `record`. On success
  // the record holds the device object as its handle, the camera object, vid and pid, the
  // transport fields (the camera's usbtype, usbDriver and usbType all vendor kit) and the id
  // prefix in camid; `id` (64 bytes) holds the whole id, prefix and rendered serial; true. On
  // refusal false, with the record left free; the device object stays the caller's.
  bool (*probeCyUsb)(CCyUSBDevice* device, uint32_t record, char* id) = nullptr;

  // Opens the device file of the first present device of the interface class of WinUSB product
  // `code`; false when there is none or it cannot be opened.
  bool (*openWinUsb)(const char* code, HANDLE* file) = nullptr;
  // Makes the camera of product `code` (the factory, with the code's camera type) in the free
  // record `record`: the camera object and the id prefix in camid; false when refused, with the
  // record left free.
  bool (*makeWinUsbCamera)(const char* code, uint32_t record) = nullptr;
};

DiscoveryHooks discovery_hooks();
void install_discovery_hooks(const DiscoveryHooks& hooks);

}  // namespace zv
