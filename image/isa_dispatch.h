// Runs a pixel kernel compiled for AVX2 on processors that have it and for the x86-64 baseline
// otherwise. Some loops vectorise only with the byte shuffles and wider integer operations that the
// baseline lacks (three interleaved channels, for one).
//
// A kernel is a class with a static, always-inline run(): the compiler then builds its loops once
// for each instruction set.
#pragma once

namespace zv::pixel {

// True when the processor has AVX2 and the tests have not turned it off.
bool avx2_in_use();

// Test control: false runs the baseline kernels even on an AVX2 processor, so that both are tested.
void allow_avx2(bool allowed);

#if defined(__x86_64__)
template <class Kernel, class... Args>
__attribute__((target("avx2"))) void run_with_avx2(Args... args) {
  Kernel::run(args...);
}
#endif

template <class Kernel, class... Args>
void run_kernel(Args... args) {
#if defined(__x86_64__)
  if (avx2_in_use()) return run_with_avx2<Kernel>(args...);
#endif
  Kernel::run(args...);
}

}  // namespace zv::pixel
