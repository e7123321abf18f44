/*
 * Weighs work against a memcpy of equal size on the same thread: each finished piece adds its CPU
 * seconds and one copy's to running totals, which become counters at the end.
 */
#include "cpu_vs_memcpy.h"

#include <cstring>
#include <ctime>

namespace zv::bench {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

// Touched and varied, so that neither a page fault nor the kernel's zero page lands in a timing.
std::vector<uint8_t> patterned(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  uint32_t x = 0x9E3779B9u;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

}  // namespace

CpuVsMemcpy::CpuVsMemcpy(benchmark::State& state, size_t bytes)
    : state_(state), from_(patterned(bytes)), to_(bytes, 1) {}

void CpuVsMemcpy::finish_piece(double work_seconds) {
  state_.PauseTiming();
  const double t0 = thread_cpu_seconds();
  std::memcpy(to_.data(), from_.data(), from_.size());
  // Makes the copied bytes count as observed, so the compiler cannot drop the memcpy as a dead
  // store.
  benchmark::ClobberMemory();
  memcpy_seconds_ += thread_cpu_seconds() - t0;
  state_.ResumeTiming();
  work_seconds_ += work_seconds;
  ++pieces_;
}

void CpuVsMemcpy::report() const {
  if (pieces_ == 0 || memcpy_seconds_ <= 0) return;
  // One copy is timed per piece, so the piece count cancels: 30 ms of work over 12 ms of copies
  // gives 2.5.
  state_.counters["cpu_x_memcpy"] = work_seconds_ / memcpy_seconds_;
  state_.counters["memcpy_cpu_ms"] = memcpy_seconds_ * 1e3 / static_cast<double>(pieces_);
}

}  // namespace zv::bench
