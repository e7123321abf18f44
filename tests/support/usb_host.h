// One host-side view of a device over either transport shape, so that a test of the USB layer
// is written once and runs over the vendor kit and over WinUSB.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "platform/usb/cyapi.h"
#include "platform/usb/winusb.h"
#include "sim/sim_device.h"

namespace zv::test {

class UsbHost {
 public:
  virtual ~UsbHost() = default;
  // Opens the index-th device of the transport (vendor kit: by index; WinUSB: the first
  // device of the interface class `guid`).
  virtual bool open() = 0;
  virtual bool is_open() = 0;
  virtual void close() = 0;
  virtual bool control(const usb::ControlSetup& setup, uint8_t* data, size_t& moved) = 0;
  // Blocking pipe transfers, timeout in library ms (the WinUSB shape takes it as pipe policy).
  virtual bool read(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) = 0;
  virtual bool write(uint8_t endpoint, const uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) = 0;
  virtual bool abort(uint8_t endpoint) = 0;
  virtual std::string name() const = 0;
  // The handle the library keeps for the camera: the device object (vendor kit) or the
  // interface handle (WinUSB).
  virtual uint64_t camera_handle() const = 0;
};

enum class Shape { VendorKit, WinUsb };

// A simulated device of that shape (product id 0xC179 on the vendor kit, code "HOLLYS" on WinUSB).
std::shared_ptr<sim::SimDevice> make_device(Shape shape, sim::DeviceSpec spec = {});
std::unique_ptr<UsbHost> make_host(Shape shape, int index = 0);
const GUID& test_winusb_guid();
// The device file of the first present device of the interface class, opened as the library
// opens WinUSB cameras; INVALID_HANDLE_VALUE when there is none or it cannot be opened.
HANDLE open_device_file(const GUID& guid);
std::string shape_name(Shape shape);
inline void PrintTo(Shape shape, std::ostream* os) { *os << shape_name(shape); }

}  // namespace zv::test
