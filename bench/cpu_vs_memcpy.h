// The yardstick every bench shares: the calling thread's CPU time for a piece of work (a frame, a
// pixel operation) against the same thread's CPU time for a memcpy of the same bytes. CPU time,
// not wall time: on a loaded machine wall time counts the moments the thread waited for a core,
// and that flatters whichever side happened to wait more.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zv::bench {

// The calling thread's CPU time, in seconds.
double thread_cpu_seconds();

// Accumulates the work's CPU time per piece and times one memcpy of `bytes` right after each
// piece, outside the benchmark's own timing, so both sides see the machine in the same state.
class CpuVsMemcpy {
 public:
  CpuVsMemcpy(benchmark::State& state, size_t bytes);

  // Runs one piece of work inside the state's loop and returns what it returns.
  template <class Work>
  decltype(auto) measure(Work&& work) {
    const double t0 = thread_cpu_seconds();
    struct After {
      CpuVsMemcpy& self;
      double t0;
      ~After() { self.finish_piece(thread_cpu_seconds() - t0); }
    } after{*this, t0};
    return std::forward<Work>(work)();
  }

  // Counters per piece: `cpu_x_memcpy`, the work's CPU time in memcpys of the same bytes (2.5 means
  // the work costs two and a half copies of its bytes), and `memcpy_cpu_ms`, the yardstick itself.
  void report() const;

 private:
  void finish_piece(double work_seconds);

  benchmark::State& state_;
  std::vector<uint8_t> from_, to_;
  double work_seconds_ = 0, memcpy_seconds_ = 0;
  int64_t pieces_ = 0;
};

}  // namespace zv::bench
