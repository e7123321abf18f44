// Feeds fuzzed bulk transfers to the reader's framing of one record (ZCamImageParsing), the way
// its thread does, for a camera of a fuzzed stream series and geometry, and takes the queued
// frames out between transfers as a frame getter would.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "sdk/device_table.h"
#include "transport/stream_framing.h"
#include "transport/stream_reader.h"

namespace {

using zv::fuzz::check;

namespace stream = zv::stream;

constexpr uint32_t kRecord = 0;
// Products of a CCD, a USB2 and two USB3 series (the image at the start of the frame and after
// the marker), and one of no series.
constexpr uint16_t kProducts[] = {0x1623, 0x0921, 0x0205, 0xC401, 0x1234};

// The reader fields of the record as InitAsyZCamLive leaves them for this camera and geometry,
// with a queue the size of the camera memory.
bool PrepareRecord(FuzzedDataProvider& in) {
  CyDev& d = cydev[kRecord];
  d.vid = stream::kStreamVendor;
  d.pid = in.PickValueInArray(kProducts);
  d.usbDriver = 1;
  d.camSeries = stream::SeriesOf(d.vid, d.pid);
  stream::Framing framing;
  stream::EndingOf(d.camSeries, d.usbDriver, framing);
  const uint32_t x = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  const uint32_t y = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  const uint32_t depth = in.ConsumeBool() ? 16 : 8;
  framing.frameLen = stream::FrameLengthOf(d.camSeries, x, y, depth);
  std::memcpy(d.endMarker, framing.marker, sizeof d.endMarker);
  d.markerLen = static_cast<int32_t>(framing.markerLen);
  d.endinglen = static_cast<int32_t>(framing.endingLen);
  d.headerLen = static_cast<int32_t>(framing.headerLen);
  d.frameLen = framing.frameLen;
  const uint32_t total = stream::RawFrameTotal(framing);
  d.rawFrameLimit = total + in.ConsumeIntegralInRange<uint32_t>(0, 256);
  d.rawFrameKept = false;
  d.RawDataLen = in.ConsumeBool() ? 0 : -1;
  return d.imagequeue.Initialize(std::max<uint32_t>(d.rawFrameLimit, 2 * framing.frameLen + total));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (!PrepareRecord(in)) return 0;
  CyDev& d = cydev[kRecord];
  const uint32_t frame = d.frameLen;
  std::vector<uint8_t> out(frame);
  while (in.remaining_bytes() > 0) {
    std::vector<uint8_t> transfer = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<uint32_t>(1, 3 * frame + 64));
    // Let the fuzzer end a transfer with the series' end block cheaply.
    const auto ending = static_cast<size_t>(d.endinglen);
    if (in.ConsumeBool() && !transfer.empty() && transfer.size() >= ending)
      std::memcpy(transfer.data() + transfer.size() - ending, d.endMarker, static_cast<size_t>(d.markerLen));
    ZCamImageParsing(kRecord, transfer.data(), static_cast<int32_t>(transfer.size()));
    check(d.imagequeue.GetDataLen() <= 2 * frame);  // whole frames only, never more than two
    if (in.ConsumeBool() && frame > 0 && d.imagequeue.GetDataLen() >= frame)
      check(d.imagequeue.Get(out.data(), frame) == frame);
  }
  d.imagequeue.Free();
  return 0;
}
