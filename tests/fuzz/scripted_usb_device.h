// A vendor-kit device on the USB bus that answers from a script the fuzz target takes whole from
// its input before the library runs: the control IN answers in order, and the reads of each of its
// endpoints in order. An answer is a status and its bytes, possibly fewer than asked for; once a
// script runs out every further transfer of it fails. OUT transfers succeed, and the control ones
// are kept. The script, not the input, is read while the library runs, so a read on the vendor
// kit's transfer worker and a control transfer on the caller's thread never share the input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/cyapi.h"
#include "platform/usb/usb_backend.h"

namespace zv::fuzz {

struct ScriptedAnswer {
  bool ok = true;
  std::vector<uint8_t> bytes;
};

// An OUT control transfer as the camera took it.
struct SentControl {
  usb::ControlSetup setup;
  std::vector<uint8_t> data;
};

// An answer of at most `most` bytes: mostly whole, sometimes short, sometimes a failure. Long
// answers are a fill byte with a few literal bytes at a chosen offset, so a small input can put a
// marker anywhere in a large packet.
inline ScriptedAnswer TakeAnswer(FuzzedDataProvider& in, size_t most) {
  ScriptedAnswer a;
  a.ok = in.ConsumeIntegralInRange<int>(0, 15) != 0;
  const size_t length = in.ConsumeBool() ? most : in.ConsumeIntegralInRange<size_t>(0, most);
  a.bytes.assign(length, in.ConsumeIntegral<uint8_t>());
  const std::vector<uint8_t> literal = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
  if (literal.empty() || length == 0) return a;
  const size_t at = in.ConsumeIntegralInRange<size_t>(0, length - 1);
  std::copy_n(literal.begin(), std::min(literal.size(), length - at), a.bytes.begin() + static_cast<ptrdiff_t>(at));
  return a;
}

inline std::deque<ScriptedAnswer> TakeAnswers(FuzzedDataProvider& in, size_t count_max, size_t most) {
  std::deque<ScriptedAnswer> answers(in.ConsumeIntegralInRange<size_t>(0, count_max));
  for (ScriptedAnswer& a : answers) a = TakeAnswer(in, most);
  return answers;
}

class ScriptedUsbDevice final : public usb::UsbDevice {
 public:
  ScriptedUsbDevice(uint16_t product_id, std::vector<usb::EndpointInfo> endpoints) : endpoints_(std::move(endpoints)) {
    identity_.vendor_id = 0x1618;
    identity_.product_id = product_id;
    identity_.super_speed = true;
    identity_.interface_guid = CYUSBDRV_GUID;
    identity_.path = "fuzz-scripted";
  }

  void script_control(std::deque<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    control_ = std::move(answers);
  }
  void script_pipe(uint8_t endpoint, std::deque<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    pipes_[endpoint] = std::move(answers);
  }
  // Called, outside the device's lock, the first time a control IN finds its script empty.
  void on_control_exhausted(std::function<void()> hook) { exhausted_hook_ = std::move(hook); }

  const usb::DeviceIdentity& identity() const override { return identity_; }
  std::vector<usb::EndpointInfo> endpoints() const override { return endpoints_; }
  bool attached() const override { return true; }
  uint64_t connection() const override { return 1; }
  usb::Status open(bool) override { return usb::Status::Ok; }
  void close(bool) override {}
  bool has_endpoint(uint8_t address) const override {
    return std::any_of(endpoints_.begin(), endpoints_.end(), [&](const auto& e) { return e.address == address; });
  }

  // The OUT control transfers so far, in order.
  std::vector<SentControl> sent_controls() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  usb::TransferResult control(const usb::ControlSetup& setup, uint8_t* data, uint32_t, const usb::CancelFlag*) override {
    if (!setup.is_in()) {
      std::lock_guard lock(mutex_);
      sent_.push_back({setup, std::vector<uint8_t>(data, data + (data != nullptr ? setup.length : 0))});
      return {usb::Status::Ok, setup.length};
    }
    bool exhausted = false;
    usb::TransferResult r;
    {
      std::lock_guard lock(mutex_);
      exhausted = control_.empty() && !exhausted_told_;
      exhausted_told_ = exhausted_told_ || control_.empty();
      r = answer(control_, data, setup.length);
    }
    if (exhausted && exhausted_hook_) exhausted_hook_();
    return r;
  }
  usb::TransferResult read_pipe(uint8_t endpoint, uint8_t* data, size_t length, uint32_t,
                                const usb::CancelFlag*) override {
    std::lock_guard lock(mutex_);
    return answer(pipes_[endpoint], data, length);
  }
  usb::TransferResult write_pipe(uint8_t, const uint8_t*, size_t length, uint32_t, const usb::CancelFlag*) override {
    return {usb::Status::Ok, length};
  }
  void wake_waiters() override {}
  void abort_pipe(uint8_t) override {}
  void reset_pipe(uint8_t) override {}
  void reset_port() override {}
  bool boot_loader_running() const override { return false; }
  bool download_firmware(const std::string&) override { return false; }

 private:
  static usb::TransferResult answer(std::deque<ScriptedAnswer>& script, uint8_t* data, size_t length) {
    if (script.empty()) return {usb::Status::Failed, 0};
    const ScriptedAnswer a = std::move(script.front());
    script.pop_front();
    if (!a.ok) return {usb::Status::Failed, 0};
    const size_t n = std::min(length, a.bytes.size());
    if (n > 0) std::memcpy(data, a.bytes.data(), n);
    return {usb::Status::Ok, n};
  }

  usb::DeviceIdentity identity_;
  std::vector<usb::EndpointInfo> endpoints_;
  std::mutex mutex_;
  std::deque<ScriptedAnswer> control_;
  std::vector<SentControl> sent_;
  std::map<uint8_t, std::deque<ScriptedAnswer>> pipes_;
  bool exhausted_told_ = false;
  std::function<void()> exhausted_hook_;
};

// The device plugged for one input, with the vendor kit's object opened on it; a camera talks to
// it by the object's address.
class PluggedDevice {
 public:
  explicit PluggedDevice(std::shared_ptr<ScriptedUsbDevice> device) : device_(std::move(device)) {
    usb::UsbBus::instance().attach(device_);
    object_ = std::make_unique<CCyUSBDevice>();
  }
  ~PluggedDevice() {
    object_.reset();
    usb::UsbBus::instance().detach(device_);
  }
  PluggedDevice(const PluggedDevice&) = delete;
  PluggedDevice& operator=(const PluggedDevice&) = delete;

  CCyUSBDevice& object() { return *object_; }
  uint64_t handle() const { return reinterpret_cast<uintptr_t>(object_.get()); }

 private:
  std::shared_ptr<ScriptedUsbDevice> device_;
  std::unique_ptr<CCyUSBDevice> object_;
};

}  // namespace zv::fuzz
