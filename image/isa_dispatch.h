// Runs a pixel kernel compiled for AVX2 on processors that have it and for the x86-64 baseline
// otherwise. Some loops vectorise only with the byte shuffles and wider integer operations that the
// baseline lacks (three interleaved channels, for one).
//
// A kernel is a class with a static, always-inline run(): the compiler then builds its loops once
// for each instruction set. An operation with hand-written paths asks which sets are in use.
#pragma once

namespace zv::pixel {

// True when the processor has AVX2 and the tests have not turned it off.
bool avx2_in_use();

// True when the processor has the AVX-512 foundation, byte-word, double-word and byte-permute
// instructions and the tests have not turned them off.
bool avx512_in_use();

// Test controls: false runs the narrower kernels even on a processor that has the wider set, so
// that every path is tested. Turning AVX2 off turns AVX-512 off too.
void allow_avx2(bool allowed);
void allow_avx512(bool allowed);

// A kernel that declares `static constexpr bool kAvx512 = true` is built for AVX-512 as well, with
// whole 512-bit vectors; the others stop at AVX2, where their loops were measured fastest.
template <class Kernel>
concept WithAvx512 = Kernel::kAvx512;

#if defined(__x86_64__)
template <class Kernel, class... Args>
__attribute__((target("avx2"))) void run_with_avx2(Args... args) {
  Kernel::run(args...);
}

// GCC keeps 256-bit vectors for AVX-512 code unless told otherwise; clang takes no such option
// here (its fuzz builds only need the code to compile and run).
#if defined(__clang__)
#define ZV_DISPATCH_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl"
#else
#define ZV_DISPATCH_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512"
#endif
template <class Kernel, class... Args>
__attribute__((target(ZV_DISPATCH_AVX512_TARGET))) void run_with_avx512(Args... args) {
  Kernel::run(args...);
}
#endif

template <class Kernel, class... Args>
void run_kernel(Args... args) {
#if defined(__x86_64__)
  if constexpr (WithAvx512<Kernel>)
    if (avx512_in_use()) return run_with_avx512<Kernel>(args...);
  if (avx2_in_use()) return run_with_avx2<Kernel>(args...);
#endif
  Kernel::run(args...);
}

}  // namespace zv::pixel
