// The yardstick measured against itself: a memcpy of a frame's bytes reads `cpu_x_memcpy` 1.0, and
// how far a run strays from it is the noise of every ratio in the same run. Thread CPU time
// throughout, so the row holds on a loaded machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpu_vs_memcpy.h"

namespace {

void BM_MemcpyCpuTime(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 2;
  const std::vector<uint8_t> from(bytes, 0x5A);
  std::vector<uint8_t> to(bytes, 1);
  zv::bench::CpuVsMemcpy yardstick(state, bytes);
  for (auto _ : state) {
    yardstick.measure([&] {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  yardstick.report();
}
// The live stream's 16-bit frame sizes.
BENCHMARK(BM_MemcpyCpuTime)->Args({1920, 1080})->Args({8000, 6000})->Unit(benchmark::kMillisecond);

}  // namespace
