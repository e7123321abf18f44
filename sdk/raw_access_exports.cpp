// Raw access to a camera's firmware: vendor requests, sensor registers and synchronous bulk
// reads. Sizes come from the application and are checked before any transfer.
#include <cstdint>
#include <limits>

#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "platform/win32/win32.h"
#include "sdk/export_guard.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;

using zv::api::ForwardHalf;
using zv::api::ForwardStatus;
using zv::api::kRefused;

using RawRequest = int32_t (ZORBASE::*)(uint64_t, uint8_t, uint16_t, uint16_t, uint16_t, uint8_t*);

// A control transfer carries at most 65535 bytes; a longer request would go out cut short.
uint16_t raw_request(RawRequest transfer, uint64_t handle, uint8_t request, uint16_t value, uint16_t index,
                     uint32_t length, uint8_t* data) {
  return ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) {
    if (length > std::numeric_limits<uint16_t>::max() || (data == nullptr && length > 0)) return kRefused;
    return (cam.*transfer)(handle, request, value, index, static_cast<uint16_t>(length), data);
  });
}

// The bulk read itself, under the camera's I/O lock so it does not cut into a vendor request. A
// frame read that holds the frame's pipe (waiting for an exposure's first packet) keeps it: the
// raw read is refused rather than take a packet of the frame.
uint32_t read_bulk(ZORBASE& cam, uint64_t handle, uint8_t endpoint, uint32_t length, uint8_t* data,
                   uint32_t timeout) {
  const bool frame_pipe = endpoint == cam.bulkinep;
  if (frame_pipe && !TryEnterCriticalSection(&cam.framepipelock)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ZORVEXReadUSB_SYNC|endpoint 0x%x is reading a frame, refused", endpoint);
    return 0;
  }
  EnterCriticalSection(&cam.iolock);
  CCyUSBDevice* device = CyDeviceOfHandle(handle);
  CCyUSBEndPoint* ep = device != nullptr && device->IsOpen() ? device->EndPointOf(endpoint) : nullptr;
  LONG moved = 0;
  if (ep != nullptr) {
    ep->SetXferSize(length);
    ep->TimeOut = timeout;
    ep->XferMode = XMODE_DIRECT;
    moved = static_cast<LONG>(length);
    if (!ep->XferData(data, moved)) ep->Reset();
  }
  LeaveCriticalSection(&cam.iolock);
  if (frame_pipe) LeaveCriticalSection(&cam.framepipelock);
  return moved > 0 ? static_cast<uint32_t>(moved) : 0;
}

}  // namespace

uint16_t ZORVEXVendRequestWrite(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                                uint8_t* data) {
  // Only the data bytes the request has are shown.
  const bool has0 = data != nullptr && length > 0;
  const bool has1 = data != nullptr && length > 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ZORVEXVendRequestWrite|%02x %04x %04x %u %02x %02x", request, value,
                    index, length, has0 ? data[0] : 0, has1 ? data[1] : 0);
  return raw_request(&ZORBASE::VendRequestWrite, handle, request, value, index, length, data);
}

uint16_t ZORVEXVendRequestRead(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                               uint8_t* data) {
  return raw_request(&ZORBASE::VendRequestRead, handle, request, value, index, length, data);
}

uint32_t ZORVEXReadUSB_SYNC(uint64_t handle, uint8_t endpoint, uint32_t length, uint8_t* data, uint32_t timeout) {
  // Whether the camera is open is not asked: the read needs only its device object and lock. A
  // camera that was unplugged is refused: its device object goes with the removal.
  const zv::api::Record record = zv::api::FindRecord(handle);
  if (record.found == zv::api::Found::None || record.dev->gone != 0 || record.camera == nullptr) return 0;
  ZORBASE& cam = *record.camera;
  if (cam.usbtype != ZORVEX_USBTYPE_CYUSB) return 0;
  const bool in_endpoint = (endpoint & 0x80) != 0;
  if (!in_endpoint || data == nullptr || length == 0 || length > uint32_t{std::numeric_limits<LONG>::max()}) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ZORVEXReadUSB_SYNC|refused endpoint 0x%x length %u", endpoint,
                      length);
    return 0;
  }
  return read_bulk(cam, handle, endpoint, length, data, timeout);
}

uint32_t ZORVEXLibusbBulkTransfer(uint64_t, uint8_t, uint8_t*, uint32_t, uint32_t*, uint32_t) { return 0; }

uint32_t ZORVEXI2CTwoWrite(uint64_t handle, uint16_t addr, uint16_t value) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.I2CTwoWrite(handle, addr, value); });
}

uint16_t ZORVEXI2CTwoRead(uint64_t handle, uint16_t addr) {
  return ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) { return cam.I2CTwoRead(handle, addr); });
}

uint32_t ZORVEXI2C_Write(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) {
  return ForwardStatus(handle, [&](ZORBASE& cam, uint64_t) { return cam.I2C_Write(handle, a, b, c, d, e); });
}

uint16_t ZORVEXI2C_Read(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) {
  return ForwardHalf(handle, [&](ZORBASE& cam, uint64_t) { return cam.I2C_Read(handle, a, b, c, d, e); });
}
