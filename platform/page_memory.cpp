#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zv::platform {
namespace {

constexpr size_t kAlignment = 16;
constexpr size_t kLargePage = size_t{2} << 20;

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The mapping of a block: a guard page, the pages that hold the block, a guard page. The block
// ends where the second guard begins, but for the few bytes its alignment adds.
struct Mapping {
  size_t aligned_bytes;  // the block's bytes rounded up to the alignment
  size_t length;         // the whole mapping
};

Mapping mapping_of(size_t bytes) {
  const size_t aligned = round_up(bytes, kAlignment);
  return {aligned, round_up(aligned, page_size()) + 2 * page_size()};
}

}  // namespace

uint8_t* allocate_pages(size_t bytes) {
  if (bytes > SIZE_MAX / 4) return nullptr;
  const Mapping m = mapping_of(bytes);
  void* mapped = mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(mapped);
  const size_t page = page_size();
  if (mprotect(base, page, PROT_NONE) != 0 || mprotect(base + m.length - page, page, PROT_NONE) != 0) {
    munmap(base, m.length);
    return nullptr;
  }
  // Only advice: where large pages are off, the block stays on small ones.
  if (m.length - 2 * page >= kLargePage) madvise(base + page, m.length - 2 * page, MADV_HUGEPAGE);
  return base + m.length - page - m.aligned_bytes;
}

void free_pages(uint8_t* block, size_t bytes) {
  if (block == nullptr) return;
  const Mapping m = mapping_of(bytes);
  munmap(block + m.aligned_bytes + page_size() - m.length, m.length);
}

}  // namespace zv::platform
