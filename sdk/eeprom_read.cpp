/*
 * Fills in the device's own control endpoint, then runs one vendor read through it synchronously.
 */
#include "sdk/eeprom_read.h"

#include "platform/usb/cyapi.h"

bool ReadCameraEeprom(CCyUSBDevice& device, uint16_t value, uint16_t address, uint8_t* data, uint16_t length) {
  CCyControlEndPoint* ep = device.ControlEndPt;
  if (ep == nullptr || data == nullptr) return false;
  ep->Target = TGT_DEVICE;
  ep->ReqType = REQ_VENDOR;
  ep->Direction = DIR_FROM_DEVICE;
  ep->ReqCode = zv::kRequestEepromRead;
  ep->Value = value;
  ep->Index = address;
  // In: bytes wanted; Read overwrites it with bytes received, hence the comparison with length.
  LONG moved = length;
  // A short answer would leave bytes the camera never sent.
  return ep->Read(data, moved) && moved == static_cast<LONG>(length);
}
