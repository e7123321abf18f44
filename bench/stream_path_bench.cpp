// The stream path fed from memory: each bulk transfer through the framing into the frame
// queue (assembled in place), and out to the getter's buffer. The yardstick is a memcpy of
// the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/poll_wait.h"
#include "sim/series_framing.h"
#include "sim/stream_engine.h"
#include "transport/stream_port.h"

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

// The port of a USB3 camera whose reader is on, the bench thread standing in for its thread
// (with no bulk device bound the port's own thread leaves at once).
void StartPort(zv::StreamPort& port) {
  port.set_usb_driver(1);
  port.bind(0x1618, 0x0205);
  port.init(kWidth, kHeight, kDepth, 0, kChipMemory);
  port.begin();
  zv::PollUntil([&] { return !port.thread_running(); }, 5000, 1);
  port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);  // collect from the first transfer on
}

void FeedFrame(zv::StreamPort& port, const Source& source) {
  for (const auto& t : source.transfers) port.parse(t.data(), static_cast<uint32_t>(t.size()));
}

// What the reader thread does with the stream: framing and queueing. The getter side only
// drops each frame, so the figure is the thread's own throughput.
void BM_StreamReaderThread(benchmark::State& state) {
  const Source source = MakeSource();
  zv::StreamPort port;
  StartPort(port);
  for (auto _ : state) {
    FeedFrame(port, source);
    if (port.queue().GetDataLen() != kFrameBytes) state.SkipWithError("a frame was lost");
    port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.bytes));
}
BENCHMARK(BM_StreamReaderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with the getter copying every frame out.
void BM_StreamToGetter(benchmark::State& state) {
  const Source source = MakeSource();
  zv::StreamPort port;
  StartPort(port);
  std::vector<uint8_t> out(kChipMemory);
  for (auto _ : state) {
    FeedFrame(port, source);
    if (port.read_frame(out.data(), out.size()) != static_cast<int32_t>(kFrameBytes))
      state.SkipWithError("a frame was lost");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.bytes));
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
