// Cuts a fuzzed bulk stream into frames with the framing of a fuzzed series: every byte the
// sink is asked to keep lies inside the frame's capacity, and a complete frame is exactly as
// long as its series says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "transport/stream_framing.h"

namespace {

using zv::fuzz::check;

namespace stream = zv::stream;

constexpr int32_t kSeries[] = {200, 299, 355, 359, 900, 933, 999, stream::kNoSeries, 400, 1000};
constexpr uint32_t kLongestFrame = 1u << 14;

class BoundedSink final : public stream::FrameSink {
 public:
  explicit BoundedSink(uint64_t capacity) : capacity_(capacity) {}
  bool Store(uint64_t at, const uint8_t* data, uint32_t length) override {
    check(at + length <= capacity_);
    if (at + length > kept_.size()) kept_.resize(at + length);
    std::memcpy(kept_.data() + at, data, length);
    return true;
  }

 private:
  uint64_t capacity_;
  std::vector<uint8_t> kept_;
};

// The series' own end block where it has one; otherwise one the camera code set, any shape.
stream::Framing FramingOf(FuzzedDataProvider& in) {
  stream::Framing framing;
  const int32_t series = in.PickValueInArray(kSeries);
  const uint32_t driver = in.ConsumeIntegralInRange<uint32_t>(0, 2);
  if (!stream::EndingOf(series, driver, framing)) {
    framing.markerLen = in.ConsumeIntegralInRange<uint32_t>(0, sizeof framing.marker);
    framing.endingLen = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    const auto marker = in.ConsumeBytes<uint8_t>(framing.markerLen);
    std::copy(marker.begin(), marker.end(), framing.marker);
  }
  framing.headerLen = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  framing.frameLen = in.ConsumeIntegralInRange<uint32_t>(0, kLongestFrame);
  return framing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const stream::Framing framing = FramingOf(in);
  const uint64_t total = stream::RawFrameTotal(framing);
  stream::Assembly assembly{in.ConsumeIntegralInRange<uint64_t>(0, 2 * total + 64), in.ConsumeBool() ? 0 : -1,
                            false};
  BoundedSink sink(assembly.capacity);
  while (in.remaining_bytes() > 0) {
    std::vector<uint8_t> transfer = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<uint32_t>(0, 2 * kLongestFrame));
    // Most transfers of a real stream end without the marker; let the fuzzer end one with it cheaply.
    if (in.ConsumeBool() && !transfer.empty() && framing.markerLen <= framing.endingLen &&
        transfer.size() >= framing.endingLen)
      std::memcpy(transfer.data() + transfer.size() - framing.endingLen, framing.marker, framing.markerLen);
    const int64_t before = assembly.length;
    const stream::StepResult r = stream::ParseTransfer(framing, assembly, sink, transfer.data(),
                                                       static_cast<uint32_t>(transfer.size()));
    check(assembly.length >= -1 && (assembly.length < 0 || static_cast<uint64_t>(assembly.length) <= assembly.capacity));
    if (r.step == stream::Step::Complete) check(r.lengthAtMarker == static_cast<int64_t>(total) && assembly.length == 0);
    if (r.step == stream::Step::Hunting) check(assembly.length == -1 && before == -1);
    if (r.hasEndByte) check(r.marker && !transfer.empty() && r.endByte == transfer.back());
  }
  return 0;
}
