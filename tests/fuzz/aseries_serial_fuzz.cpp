// Runs the A-series cameras' inter-camera serial port against a scripted camera whose messages on
// the serial endpoint come whole, short or not at all, with any length field. Whatever the length
// field claims, the read takes at most what one message holds behind it: the caller's buffer of
// 511 bytes (510 of data and the 0 after them) is never written past, and the answer is the count
// taken, with the data as the message carried it and the 0 after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "registered_camera.h"
#include "scripted_usb_device.h"

namespace {

using zv::fuzz::check;

constexpr uint16_t kProduct = 0x8321;
constexpr uint8_t kSerialIn = 0x86;
constexpr uint8_t kSerialOut = 8;
constexpr size_t kMessageBytes = 512;
constexpr size_t kCallerBytes = 511;
constexpr size_t kMaxMessages = 3;

ZORBASE& Camera() {
  static const std::unique_ptr<ZORBASE> camera = [] {
    zv::platform::set_time_scale(10000);
    return zv::fuzz::MakeRegisteredCamera("TEAKA");
  }();
  return *camera;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ZORBASE& cam = Camera();
  std::deque<zv::fuzz::ScriptedAnswer> messages = zv::fuzz::TakeAnswers(in, kMaxMessages, kMessageBytes);
  const std::deque<zv::fuzz::ScriptedAnswer> sent = messages;
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(
      kProduct, std::vector<zv::usb::EndpointInfo>{{cam.intoutep, zv::usb::EndpointType::Interrupt},
                                                   {cam.intinep, zv::usb::EndpointType::Interrupt},
                                                   {kSerialOut, zv::usb::EndpointType::Interrupt},
                                                   {kSerialIn, zv::usb::EndpointType::Interrupt}});
  device->script_pipe(kSerialIn, std::move(messages));
  zv::fuzz::PluggedDevice plugged(device);

  // Exactly as long as the caller needs to give, so the sanitizer sees the first byte past it.
  std::vector<char> buffer(kCallerBytes, 'x');
  const int32_t taken = cam.InterCamSerialRX(plugged.handle(), buffer.data());
  check(taken >= 0 && static_cast<size_t>(taken) < kCallerBytes);
  if (taken == 0) return 0;
  // The answer is the second message's, read whole enough to be taken; a short one's rest reads
  // as zeros.
  check(sent.size() >= 2 && sent[1].ok);
  std::vector<uint8_t> message = sent[1].bytes;
  message.resize(kMessageBytes, 0);
  check(static_cast<size_t>(taken) <= (size_t{message[0]} << 8 | message[1]));
  check(std::memcmp(buffer.data(), message.data() + 2, static_cast<size_t>(taken)) == 0);
  check(buffer[static_cast<size_t>(taken)] == '\0');
  return 0;
}
