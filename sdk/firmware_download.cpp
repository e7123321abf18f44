// Firmware for cameras whose USB3 bridge waits in its boot loader: the image goes into RAM.
#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "zorvex.h"

uint32_t DownloadFX3FirmWare(uint16_t vid, uint16_t pid, const char* path) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DownloadFX3FirmWare|%04x:%04x", vid, pid);
  CCyFX3Device device(nullptr, CYUSBDRV_GUID);
  if (device.DeviceCount() == 0) return ZORVEX_SUCCESS;
  // A camera that was meant to take the image and did not stays in its boot loader: the caller
  // must hear of it, not find a camera missing later.
  bool failed = false;
  // The count is read again each pass: a device that took its firmware leaves and comes back.
  for (UCHAR i = 0; i < device.DeviceCount(); ++i) {
    if (!device.Open(i)) continue;
    if (device.VendorID == vid && device.ProductID == pid && device.IsBootLoaderRunning()) {
      const FX3_FWDWNLOAD_ERROR_CODE result = path != nullptr ? device.DownloadFw(path, RAM) : INVALID_FILE;
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DownloadFX3FirmWare|device %d result %d", i, static_cast<int>(result));
      if (result != SUCCESS) failed = true;
    }
  }
  return failed ? ZORVEX_ERROR : ZORVEX_SUCCESS;
}

// The loaders of another platform's build; there is nothing for them to do here.
uint32_t OSXInitZORVEXFirmware(char* /*path*/) { return ZORVEX_ERROR; }
uint32_t OSXInitZORVEXFirmwareArray() { return ZORVEX_ERROR; }
