// Internal to platform/usb: a device opened through a device path (CreateFileA), shared by the
// file handle and the WinUSB interface handles made from it.
#pragma once

#include <memory>

#include "platform/usb/usb_backend.h"
#include "platform/win32/kernel_objects.h"

namespace zv::usb::detail {

// One open of a device; the device is closed when the last holder lets go.
class DeviceClaim {
 public:
  DeviceClaim(std::shared_ptr<UsbDevice> device, bool exclusive)
      : device_(std::move(device)), connection_(device_->connection()), exclusive_(exclusive) {}
  ~DeviceClaim() {
    if (device_->connection() == connection_) device_->close(exclusive_);
  }
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;

  UsbDevice& device() const { return *device_; }
  // Attached, and still on the connection it was opened on.
  bool current() const { return device_->attached() && device_->connection() == connection_; }

 private:
  std::shared_ptr<UsbDevice> device_;
  uint64_t connection_;
  bool exclusive_;
};

// The kernel object behind a device-file handle.
class DeviceFile : public platform::KernelObject {
 public:
  explicit DeviceFile(std::shared_ptr<DeviceClaim> claim);
  ~DeviceFile() override;
  const std::shared_ptr<DeviceClaim>& claim() const { return claim_; }

 private:
  std::shared_ptr<DeviceClaim> claim_;
};

}  // namespace zv::usb::detail
