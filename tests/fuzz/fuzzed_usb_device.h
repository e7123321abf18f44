// A device on the USB bus whose answers come from the fuzzer: each control IN transfer takes its
// status, its length (possibly short) and its bytes from the input; OUT transfers succeed. It
// has no pipes. Attach it with UsbBus::instance().attach and detach it before the input ends.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/usb/usb_backend.h"

namespace zv::fuzz {

class FuzzedUsbDevice final : public usb::UsbDevice {
 public:
  FuzzedUsbDevice(FuzzedDataProvider& in, usb::DeviceIdentity identity) : in_(in), identity_(std::move(identity)) {}

  const usb::DeviceIdentity& identity() const override { return identity_; }
  std::vector<usb::EndpointInfo> endpoints() const override { return {}; }
  bool attached() const override { return true; }
  uint64_t connection() const override { return 1; }
  usb::Status open(bool) override { return usb::Status::Ok; }
  void close(bool) override {}
  bool has_endpoint(uint8_t) const override { return false; }

  usb::TransferResult control(const usb::ControlSetup& setup, uint8_t* data, uint32_t, const usb::CancelFlag*) override {
    if (!setup.is_in()) return {usb::Status::Ok, setup.length};
    if (!in_.ConsumeBool()) return {usb::Status::Failed, 0};
    const size_t length = in_.ConsumeBool() ? setup.length : in_.ConsumeIntegralInRange<size_t>(0, setup.length);
    const std::vector<uint8_t> answer = in_.ConsumeBytes<uint8_t>(length);
    std::copy(answer.begin(), answer.end(), data);
    return {usb::Status::Ok, answer.size()};
  }
  usb::TransferResult read_pipe(uint8_t, uint8_t*, size_t, uint32_t, const usb::CancelFlag*) override { return {}; }
  usb::TransferResult write_pipe(uint8_t, const uint8_t*, size_t, uint32_t, const usb::CancelFlag*) override {
    return {};
  }
  void wake_waiters() override {}
  void abort_pipe(uint8_t) override {}
  void reset_pipe(uint8_t) override {}
  void reset_port() override {}
  bool boot_loader_running() const override { return false; }
  bool download_firmware(const std::string&) override { return false; }

 private:
  FuzzedDataProvider& in_;
  usb::DeviceIdentity identity_;
};

}  // namespace zv::fuzz
