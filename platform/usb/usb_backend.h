// The USB backend: one small interface that the vendor-kit (CyAPI-shaped) and WinUSB-shaped
// adapters call. The simulator (sim/) is the one backend.
//
// Every call that can wait takes a finite timeout in library milliseconds (platform/clock.h);
// every wait wakes on abort or unplug. After an unplug every call fails with Status::Gone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace zv::usb {

enum class Transport : uint8_t { VendorKit = 1, WinUsb = 2 };

enum class Status : uint8_t { Ok, Failed, Stalled, Timeout, Aborted, Gone, Busy };

struct TransferResult {
  Status status = Status::Failed;
  size_t transferred = 0;
  bool ok() const { return status == Status::Ok; }
};

const char* status_name(Status status);

struct ControlSetup {
  uint8_t request_type = 0;  // 0x40 vendor OUT, 0xC0 vendor IN
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
  bool is_in() const { return (request_type & 0x80) != 0; }
};

enum class EndpointType : uint8_t { Control, Isochronous, Bulk, Interrupt };

struct EndpointInfo {
  uint8_t address = 0;  // bit 7 set = IN
  EndpointType type = EndpointType::Bulk;
  bool is_in() const { return (address & 0x80) != 0; }
};

// A flag a caller sets to give up one waiting transfer of its own; it then calls wake_waiters()
// on the device. The transfer fails with Aborted and consumes nothing. Unlike abort_pipe it
// touches no other transfer.
using CancelFlag = std::atomic<bool>;

// The longest any transfer of the USB layer waits, in library milliseconds: an "infinite"
// timeout (INFINITE, or a pipe without a timeout) waits this long and fails. Tests lower it.
uint32_t wait_ceiling_ms();
void set_wait_ceiling_ms(uint32_t ms);
// `ms` bounded by the ceiling.
uint32_t bounded_wait_ms(uint32_t ms);

struct DeviceIdentity {
  Transport transport = Transport::VendorKit;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  bool super_speed = false;
  std::array<uint8_t, 16> serial{};
  std::string product_code;  // WinUSB: the product code of the driver package, e.g. "HOLLYS"
  GUID interface_guid{};     // WinUSB: device-interface class the device registers
  std::string path;          // unique device path
};

// One attached physical device, as the bus sees it. Several host-side objects may use one
// device at once; all its methods are safe to call from several threads.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  // Fixed for the life of the object.
  virtual const DeviceIdentity& identity() const = 0;
  virtual std::vector<EndpointInfo> endpoints() const = 0;
  virtual bool attached() const = 0;
  // Changes every time the device is attached (plug, re-enumeration): a host-side object
  // opened on an earlier connection reads as not open.
  virtual uint64_t connection() const = 0;

  // Claim for a host-side open. Fails (Busy) while the device is marked busy; a WinUSB device
  // file may be opened exclusively.
  virtual Status open(bool exclusive) = 0;
  virtual void close(bool exclusive) = 0;

  virtual bool has_endpoint(uint8_t address) const = 0;

  // Vendor control transfer; data holds setup.length bytes (IN: filled, OUT: sent).
  virtual TransferResult control(const ControlSetup& setup, uint8_t* data, uint32_t timeout_ms,
                                 const CancelFlag* cancel = nullptr) = 0;
  // Interrupt or bulk transfer on one endpoint (bit 7 of the address set = IN). A read takes at
  // most `length` bytes of what the device sends; the rest of a longer device transfer stays
  // for the next read.
  virtual TransferResult read_pipe(uint8_t endpoint, uint8_t* data, size_t length, uint32_t timeout_ms,
                                   const CancelFlag* cancel = nullptr) = 0;
  virtual TransferResult write_pipe(uint8_t endpoint, const uint8_t* data, size_t length, uint32_t timeout_ms,
                                    const CancelFlag* cancel = nullptr) = 0;
  // Wakes every waiting transfer so that it looks at its cancel flag.
  virtual void wake_waiters() = 0;

  // Fails every transfer pending on the endpoint now; later transfers proceed.
  virtual void abort_pipe(uint8_t endpoint) = 0;
  virtual void reset_pipe(uint8_t endpoint) = 0;
  // Reset of the parent port.
  virtual void reset_port() = 0;

  // FX3 boot loader: running when the device waits for firmware; download to RAM.
  virtual bool boot_loader_running() const = 0;
  virtual bool download_firmware(const std::string& image_path) = 0;

  // Called by the bus when the device leaves it: from then on every call fails with Gone.
  virtual void on_detach() {}
};

// The set of attached devices. The active backend fills it; tests plug and unplug.
class UsbBus {
 public:
  static UsbBus& instance();

  // Attached devices in plug order, optionally of one transport.
  std::vector<std::shared_ptr<UsbDevice>> devices(Transport transport) const;
  std::shared_ptr<UsbDevice> find_by_path(const std::string& path) const;

  void attach(std::shared_ptr<UsbDevice> device);
  void detach(const std::shared_ptr<UsbDevice>& device);
  void detach_all();

  // Counts every attach and detach, so a poller can tell that something changed.
  uint64_t changes() const;

 private:
  UsbBus() = default;
  struct State;
  State& state() const;
};

}  // namespace zv::usb
