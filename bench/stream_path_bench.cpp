// The stream path fed from memory: each bulk transfer through the framing into the frame
// queue (assembled in place), and out to the getter's buffer. The yardstick is a memcpy of
// the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "sim/series_framing.h"
#include "transport/stream_reader.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kDepth = 16;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * kDepth / 8;
constexpr uint32_t kChipMemory = (kWidth + 100) * (kHeight + 100) * 2;

struct Source {
  std::vector<std::vector<uint8_t>> transfers;
  size_t bytes = 0;
};

// One frame of a USB3 camera's stream, as the simulated camera sends it.
Source MakeSource() {
  zv::sim::StreamEngine engine({kWidth, kHeight, kDepth / 8}, *zv::sim::SeriesFraming(0x0205));
  engine.start(1);
  Source s;
  std::vector<uint8_t> buffer(zv::sim::kStreamTransferBytes);
  while (engine.frames_sent() == 0) {
    const auto chunk = engine.fill(buffer.data(), buffer.size());
    s.transfers.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(chunk.length));
    s.bytes += chunk.length;
  }
  return s;
}

// A camera whose frame memory sizes the reader; the record owns it.
class BenchCamera : public ZORBASE {
 public:
  uint32_t GetChipMemoryLength() override { return kChipMemory; }
};

// A record of a USB3 camera whose reader is on, the bench thread standing in for its thread.
uint64_t OpenRecord() {
  CyDev& d = cydev[0];
  d.handle = 0xBE;
  d.vid = 0x1618;
  d.pid = 0x0205;
  d.usbDriver = 1;
  d.camera = std::make_unique<BenchCamera>();
  InitAsyZCamLive(d.handle, kWidth, kHeight, kDepth, 0);
  d.Live = 1;
  d.RawDataLen = 0;
  return d.handle;
}

void FeedFrame(const Source& source) {
  for (const auto& t : source.transfers)
    ZCamImageParsing(0, const_cast<uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
}

// What the reader thread does with the stream: framing and queueing. The getter side only
// drops each frame, so the figure is the thread's own throughput.
void BM_StreamReaderThread(benchmark::State& state) {
  const Source source = MakeSource();
  OpenRecord();
  for (auto _ : state) {
    FeedFrame(source);
    if (cydev[0].imagequeue.GetDataLen() != kFrameBytes) state.SkipWithError("a frame was lost");
    cydev[0].imagequeue.Empty();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.bytes));
  cydev[0].Live = 0;
}
BENCHMARK(BM_StreamReaderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with the getter copying every frame out.
void BM_StreamToGetter(benchmark::State& state) {
  const Source source = MakeSource();
  const uint64_t handle = OpenRecord();
  std::vector<uint8_t> out(kChipMemory);
  for (auto _ : state) {
    FeedFrame(source);
    if (ReadAsyZCamLiveFrame(handle, out.data(), nullptr) != static_cast<int32_t>(kFrameBytes))
      state.SkipWithError("a frame was lost");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.bytes));
  cydev[0].Live = 0;
}
BENCHMARK(BM_StreamToGetter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
  const Source source = MakeSource();
  std::vector<uint8_t> out(kChipMemory);
  for (auto _ : state) {
    size_t at = 0;
    for (const auto& t : source.transfers) {
      std::memcpy(out.data() + at, t.data(), t.size());
      at += t.size();
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
