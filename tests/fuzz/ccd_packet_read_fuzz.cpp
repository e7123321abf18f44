// Runs the CCD cameras' packet read against a scripted camera: fuzzed packet sizes and counts,
// frames shorter or longer than their packets, an exposure that saturates the first packet's
// bound, and packets that come whole, short or not at all. The read answers the frame's length
// or -1; packets that do not fit leave the frame as it was; a frame read whole holds the packets
// in order (a short one padded with zeros) and zeros after them, and counts them all.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "camera/zorbase.h"
#include "cameras/ccd/ccd_packet_read.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "scripted_usb_device.h"
#include "zorvex.h"

namespace {

using zv::fuzz::check;

constexpr uint16_t kProduct = 0x0259;
constexpr uint8_t kBulkIn = 0x82;
constexpr uint32_t kMaxPacket = 4096;
constexpr uint32_t kMaxPackets = 12;
constexpr size_t kMaxFrame = 1 << 16;
constexpr uint8_t kEarlier = 0xCC;  // what an earlier frame left in the buffer

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fast = (zv::platform::set_time_scale(10000), true);
  (void)fast;
  FuzzedDataProvider in(data, size);
  const zv::ccd::PacketRead read{.packet_bytes = in.ConsumeIntegralInRange<uint32_t>(0, kMaxPacket),
                                 .packets = in.ConsumeIntegralInRange<uint32_t>(0, kMaxPackets),
                                 .exposure_ms = in.ConsumeIntegral<uint64_t>(),
                                 .timeout_ms = in.ConsumeIntegral<uint32_t>()};
  const uint64_t packet_bytes = uint64_t{read.packets} * read.packet_bytes;
  const size_t length = in.ConsumeBool() ? static_cast<size_t>(packet_bytes)
                                         : in.ConsumeIntegralInRange<size_t>(0, kMaxFrame);
  std::deque<zv::fuzz::ScriptedAnswer> answers = zv::fuzz::TakeAnswers(in, kMaxPackets + 1, read.packet_bytes);
  const std::deque<zv::fuzz::ScriptedAnswer> sent = answers;
  // Exactly as long as the caller's frame, so the sanitizer sees the first byte past it.
  std::vector<uint8_t> frame(length, kEarlier);

  ZORBASE cam;
  cam.usbtype = ZORVEX_USBTYPE_CYUSB;
  cam.bulkinep = kBulkIn;
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(
      kProduct, std::vector<zv::usb::EndpointInfo>{{kBulkIn, zv::usb::EndpointType::Bulk}});
  device->script_pipe(kBulkIn, std::move(answers));
  zv::fuzz::PluggedDevice plugged(device);
  const int32_t result = zv::ccd::read_ccd_packets(cam, plugged.handle(), read, frame);

  check(result == -1 || result == static_cast<int32_t>(length));
  if (packet_bytes > length) {
    check(result == -1);
    check(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == kEarlier; }));
    return 0;
  }
  if (result == -1) return 0;
  check(cam.readp == read.packets);
  std::vector<uint8_t> expected;
  for (uint32_t p = 0; p < read.packets; ++p) {
    check(p < sent.size() && sent[p].ok);
    std::vector<uint8_t> packet = sent[p].bytes;
    packet.resize(read.packet_bytes, 0);
    expected.insert(expected.end(), packet.begin(), packet.end());
  }
  expected.resize(length, 0);
  check(frame == expected);
  return 0;
}
