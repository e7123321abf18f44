// Feeds fuzzed bulk transfers to a stream port's framing (what its reader thread does with each
// transfer), for a camera of a fuzzed stream series and geometry, and drops the queued frames from
// the consumer's side between transfers as a frame getter would.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "transport/stream_framing.h"
#include "transport/stream_port.h"

namespace {

using zv::fuzz::check;

namespace stream = zv::stream;

// Products of a CCD, a USB2 and two USB3 series (the image at the start of the frame and after
// the marker), and one of no series.
constexpr uint16_t kProducts[] = {0x1623, 0x0921, 0x0205, 0xC401, 0x1234};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // One port for the whole run: its ring of bulk buffers is too costly to make per input.
  static zv::StreamPort port;
  const uint16_t pid = in.PickValueInArray(kProducts);
  port.set_usb_driver(1);
  port.bind(stream::kStreamVendor, pid);
  const uint32_t x = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  const uint32_t y = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  const uint32_t depth = in.ConsumeBool() ? 16 : 8;
  stream::Framing framing;
  stream::EndingOf(stream::SeriesOf(stream::kStreamVendor, pid), 1, framing);
  const uint32_t limit = 2 * 64 * 64 * 2 + in.ConsumeIntegralInRange<uint32_t>(0, 4096);
  if (port.init(x, y, depth, 0, limit) != 0) return 0;
  port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);  // each input starts with an empty queue and a fresh assembly
  const uint32_t frame = port.frame_len();
  while (in.remaining_bytes() > 0) {
    std::vector<uint8_t> transfer = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<uint32_t>(1, 3 * frame + 64));
    // Let the fuzzer end a transfer with the series' end block cheaply.
    if (in.ConsumeBool() && framing.endingLen > 0 && transfer.size() >= framing.endingLen)
      std::memcpy(transfer.data() + transfer.size() - framing.endingLen, framing.marker, framing.markerLen);
    port.parse(transfer.data(), static_cast<uint32_t>(transfer.size()));
    check(port.queue().GetDataLen() <= 2ull * frame);  // whole frames only, never more than two
    if (in.ConsumeBool())
      port.discard_frames(in.ConsumeBool() ? zv::StreamPort::StreamAfter::Running : zv::StreamPort::StreamAfter::FrameStart);
  }
  return 0;
}
