/*
 * Decides at run time which instruction sets the pixel kernels may use: a set needs both its
 * switch on and the processor's support, and AVX-512 also needs AVX2 in use.
 */
#include "image/isa_dispatch.h"

#include <atomic>

namespace zv::pixel {
namespace {

// Relaxed access is enough for these switches, as they publish no other data.
std::atomic<bool> avx2_allowed{true};
std::atomic<bool> avx512_allowed{true};

bool cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512() {
#if defined(__x86_64__)
  // All four features must be present; avx512f alone does not count.
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool avx2_in_use() { return avx2_allowed.load(std::memory_order_relaxed) && cpu_has_avx2(); }

bool avx512_in_use() { return avx2_in_use() && avx512_allowed.load(std::memory_order_relaxed) && cpu_has_avx512(); }

void allow_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

void allow_avx512(bool allowed) { avx512_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace zv::pixel
