#include "image/isa_dispatch.h"

#include <atomic>

namespace zv::pixel {
namespace {

std::atomic<bool> avx2_allowed{true};

bool cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool avx2_in_use() { return avx2_allowed.load(std::memory_order_relaxed) && cpu_has_avx2(); }

void allow_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace zv::pixel
