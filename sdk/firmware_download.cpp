// Firmware for cameras whose USB3 bridge waits in its boot loader: the image goes into RAM.
#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "zorvex.h"

uint32_t DownloadFX3FirmWare(uint16_t vid, uint16_t pid, const char* path) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DownloadFX3FirmWare|%04x:%04x", vid, pid);
  CCyFX3Device device(nullptr, CYUSBDRV_GUID);
  if (device.DeviceCount() == 0 || path == nullptr) return ZORVEX_SUCCESS;
  // The count is read again each pass: a device that took its firmware leaves and comes back.
  for (UCHAR i = 0; i < device.DeviceCount(); ++i) {
    if (!device.Open(i)) continue;
    if (device.VendorID == vid && device.ProductID == pid && device.IsBootLoaderRunning()) {
      const FX3_FWDWNLOAD_ERROR_CODE result = device.DownloadFw(path, RAM);
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|DownloadFX3FirmWare|device %d result %d", i,
                        static_cast<int>(result));
    }
  }
  return ZORVEX_SUCCESS;
}
