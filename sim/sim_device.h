// A simulated USB device: the camera side of the USB layer. Tests create one, give it a camera
// model, plug it into the bus and unplug it at run time; the library reaches it through the
// vendor-kit or WinUSB adapters exactly as it would reach a real camera.
//
//   auto cam = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0xC179));
//   cam->set_model(std::make_unique<MyModel>());   // registers its request and pipe handlers
//   cam->plug();
//   ... cam->trace().controls(0xCA) ...
//   cam->unplug();
//
// The bare device answers the EEPROM read 0xCA IN (addressed by wIndex, wValue ignored; the
// serial lies at 0x10) and the firmware-date read 0xC2 IN, accepts and records every other OUT
// request and stalls every other IN request. Pipes without a handler accept OUT data, stall
// interrupt IN reads and leave bulk IN reads waiting.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/usb/usb_backend.h"
#include "sim/faults.h"
#include "sim/pipe_source.h"
#include "sim/trace.h"

namespace zv::sim {

class CameraModel;

struct DeviceSpec {
  usb::Transport transport = usb::Transport::VendorKit;
  uint16_t vendor_id = 0x1618;
  uint16_t product_id = 0;
  bool super_speed = false;
  std::array<uint8_t, 16> serial{};
  std::string product_code;  // WinUSB: the product code, e.g. "HOLLYS"
  GUID interface_guid{};     // WinUSB: the class of the code; vendor kit: the kit's class when left zero
  std::vector<usb::EndpointInfo> endpoints = {{0x01, usb::EndpointType::Interrupt},
                                              {0x81, usb::EndpointType::Interrupt},
                                              {0x82, usb::EndpointType::Bulk}};
  bool boot_loader = false;  // an FX3 waiting for its firmware

  static DeviceSpec vendor_kit(uint16_t product_id, const std::array<uint8_t, 16>& serial = {});
  static DeviceSpec winusb(std::string product_code, const GUID& interface_guid);
};

// The data phase of a control request as a handler answers it.
struct ControlAnswer {
  usb::Status status = usb::Status::Ok;
  size_t length = 0;  // bytes moved (IN: bytes written into the data stage)
  static ControlAnswer ok(size_t length) { return {usb::Status::Ok, length}; }
  static ControlAnswer stall() { return {usb::Status::Stalled, 0}; }
};

// `data` is the data stage: setup.length bytes, to fill (IN) or read (OUT).
using RequestHandler = std::function<ControlAnswer(const usb::ControlSetup& setup, std::span<uint8_t> data)>;
// OUT data on a pipe; false stalls the transfer.
using PipeOutHandler = std::function<bool(std::span<const uint8_t> data)>;
// The status block an interrupt IN read gets (cut to the read's length).
using StatusHandler = std::function<std::vector<uint8_t>(size_t length)>;

class SimDevice final : public usb::UsbDevice, public std::enable_shared_from_this<SimDevice> {
 public:
  static std::shared_ptr<SimDevice> create(DeviceSpec spec);
  ~SimDevice() override;

  // Bus. Plugging starts a new connection: host objects opened before an unplug stay dead.
  void plug();
  void unplug();
  void unplug_at_next_transfer();  // the next transfer of any kind finds the device gone
  void set_busy(bool busy);        // opens fail; objects already open keep working
  int open_count() const;

  // Model and handlers. The device owns its model; give it one before plugging (replacing a
  // model under traffic would free it under its running handlers). Single handlers may be
  // replaced at any time.
  void set_model(std::unique_ptr<CameraModel> model);
  CameraModel* model() const { return model_.get(); }
  void on_request(uint8_t request, RequestHandler handler);
  void on_pipe_out(uint8_t endpoint, PipeOutHandler handler);
  void on_interrupt_in(uint8_t endpoint, StatusHandler handler);
  void set_in_source(uint8_t endpoint, std::shared_ptr<PipeSource> source);

  // The answers of the bare device.
  void write_eeprom(uint16_t address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> read_eeprom(uint16_t address, size_t length) const;  // beyond the image: 0
  // Bytes 0 (series) and 1 (colour) of the block at `address` (8 for USB3, 16 for USB2 cameras,
  // where they are also the first serial bytes).
  void set_series_block(uint16_t address, uint8_t series, uint8_t colour);
  void set_firmware_date(const std::array<uint8_t, 10>& date);  // default: all zero
  std::vector<std::string> firmware_downloads() const;

  // What happened.
  RequestTrace& trace() { return trace_; }
  const RequestTrace& trace() const { return trace_; }
  uint64_t port_resets() const;
  uint64_t pipe_aborts(uint8_t endpoint) const;
  uint64_t pipe_resets(uint8_t endpoint) const;
  // Transfers now waiting inside the device (for data, an answer, or their timeout): a test
  // waits for this before it unplugs or aborts under a blocked transfer.
  int waiting_transfers() const;
  // Transfers a Hold fault keeps waiting, and their release: a test holds a transfer in progress
  // while it looks at what the host does meanwhile.
  int held_transfers() const;
  void release_held();

  // Faults; see faults.h.
  void add_fault(const RequestFault& fault);
  void add_fault(const PipeFault& fault);
  void clear_faults();
  // The camera stops sending on IN pipe `endpoint`, or sends again: while it is silent its
  // transfers, those already waiting among them, move nothing and wait for their timeout, an
  // abort or the unplug. Returns once a transfer that was taking data as the camera fell silent
  // has ended: nothing leaves the camera after it.
  void set_silent(uint8_t endpoint, bool silent);
  // Transfers now waiting on IN pipe `endpoint` for data (the pipe silent, or nothing to send). A
  // host that serves its transfers one after another has been told of every transfer before the
  // one waiting.
  int data_waits(uint8_t endpoint) const;
  // A transfer waits for data on one of the bulk IN pipes: the host has been told of all the
  // camera sent on it before.
  bool bulk_data_waits() const;
  // A port reset makes the device drop off the bus and come back (a new connection).
  void set_reenumerate_on_port_reset(bool on);

  // usb::UsbDevice
  const usb::DeviceIdentity& identity() const override { return identity_; }
  std::vector<usb::EndpointInfo> endpoints() const override { return endpoints_; }
  bool attached() const override { return attached_; }
  uint64_t connection() const override { return connection_; }
  usb::Status open(bool exclusive) override;
  void close(bool exclusive) override;
  bool has_endpoint(uint8_t address) const override;
  usb::TransferResult control(const usb::ControlSetup& setup, uint8_t* data, uint32_t timeout_ms,
                              const usb::CancelFlag* cancel = nullptr) override;
  usb::TransferResult read_pipe(uint8_t endpoint, uint8_t* data, size_t length, uint32_t timeout_ms,
                                const usb::CancelFlag* cancel = nullptr) override;
  usb::TransferResult write_pipe(uint8_t endpoint, const uint8_t* data, size_t length, uint32_t timeout_ms,
                                 const usb::CancelFlag* cancel = nullptr) override;
  void wake_waiters() override;
  void abort_pipe(uint8_t endpoint) override;
  void reset_pipe(uint8_t endpoint) override;
  void reset_port() override;
  bool boot_loader_running() const override { return boot_loader_; }
  bool download_firmware(const std::string& image_path) override;
  void on_detach() override;

 private:
  struct Pipe {
    usb::EndpointInfo info;
    uint64_t abort_generation = 0;  // a transfer fails once this moves
    uint64_t aborts = 0;
    uint64_t resets = 0;
    bool silent = false;                 // IN: sends nothing
    mutable int sending = 0;             // IN: transfers taking data, until their trace entry
    mutable int data_waits = 0;          // IN: transfers waiting for data
    std::shared_ptr<PipeSource> source;  // IN
    PipeOutHandler out;                  // OUT
  };
  // What a transfer that is under way has to watch.
  struct Watch {
    const Pipe* pipe = nullptr;
    uint64_t abort_generation = 0;
    const usb::CancelFlag* cancel = nullptr;
  };

  explicit SimDevice(DeviceSpec spec);
  void install_bare_answers();
  // False when the device is gone; performs a pending unplug-at-next-transfer.
  bool enter_transfer(std::unique_lock<std::mutex>& lock);
  // Under mutex_: why the transfer must stop now, or Ok.
  usb::Status interruption(const Watch& watch) const;
  // Waits under mutex_ until the transfer is interrupted (that status), the deadline passes
  // (Timeout), `until` passes or data has come since `version` (Ok). No version: data does not
  // end the wait.
  usb::Status wait(std::unique_lock<std::mutex>& lock, const Watch& watch, std::optional<uint64_t> version,
                   platform::RealClock::time_point deadline,
                   platform::RealClock::time_point until = platform::RealClock::time_point::max());
  // wait() for data on IN pipe `pipe`, counted in its data_waits.
  usb::Status wait_for_data(std::unique_lock<std::mutex>& lock, const Pipe& pipe, const Watch& watch,
                            uint64_t version, platform::RealClock::time_point deadline,
                            platform::RealClock::time_point until = platform::RealClock::time_point::max());
  // How a fault ends a transfer before any data moves (a NoAnswer fault waits for the end);
  // none for faults that let data move.
  std::optional<usb::Status> fault_outcome(std::optional<FaultKind> kind, const Watch& watch,
                                           platform::RealClock::time_point deadline);
  // A held transfer's wait: none once released, else why it ended.
  std::optional<usb::Status> hold(const Watch& watch, platform::RealClock::time_point deadline);
  // Data from the pipe's source; a transfer that moved data ends still counted as sending.
  usb::TransferResult read_from_source(const Pipe& pipe, const Watch& watch, uint8_t* data, size_t length,
                                       const std::optional<PipeFault>& fault,
                                       platform::RealClock::time_point deadline);
  // The transfer took its data and is recorded: no longer sending.
  void sent(const Pipe& pipe);
  // Starts a pipe transfer: the pipe when it exists in that direction and the device is there.
  usb::Status begin_pipe_transfer(uint8_t endpoint, bool in, Watch& watch, std::optional<PipeFault>& fault);
  void record(TraceEntry::Kind kind, uint8_t endpoint, std::span<const uint8_t> data, const usb::TransferResult& r);
  void notify_data();

  const usb::DeviceIdentity identity_;
  const std::vector<usb::EndpointInfo> endpoints_;
  std::atomic<bool> attached_{false};
  std::atomic<uint64_t> connection_{0};
  std::atomic<bool> boot_loader_;

  // Transport state.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  bool open_exclusive_ = false;
  int open_shared_ = 0;
  bool unplug_next_ = false;
  bool reenumerate_on_reset_ = false;
  uint64_t data_version_ = 0;  // moves whenever a source may have data
  int waiting_ = 0;
  int held_ = 0;
  uint64_t releases_ = 0;  // moves at every release_held
  uint64_t port_resets_ = 0;
  std::map<uint8_t, Pipe> pipes_;
  FaultPlan faults_;

  // Model side.
  mutable std::mutex model_mutex_;
  std::map<uint8_t, RequestHandler> requests_;
  std::vector<uint8_t> eeprom_;
  std::array<uint8_t, 10> firmware_date_{};
  std::vector<std::string> downloads_;
  std::mutex control_mutex_;  // endpoint 0 handles one request at a time
  std::unique_ptr<CameraModel> model_;

  RequestTrace trace_;
};

}  // namespace zv::sim
