// Large blocks from the system's pages: zeroed, aligned, whole, and fenced at both ends.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/page_memory.h"

namespace {

using zv::platform::allocate_pages;
using zv::platform::free_pages;

TEST(PageMemory, BlocksAreZeroedAlignedAndWhole) {
  // Sizes on and off the alignment, a page and a large page.
  for (const size_t bytes : {size_t{1}, size_t{15}, size_t{4096}, size_t{4097}, size_t{3} << 21, (size_t{3} << 21) + 3}) {
    uint8_t* block = allocate_pages(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    EXPECT_EQ(block[0], 0) << bytes;
    EXPECT_EQ(block[bytes - 1], 0) << bytes;
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[bytes - 1], 0xA5) << bytes;
    free_pages(block, bytes);
  }
  free_pages(nullptr, 100);
}

TEST(PageMemory, ASizeNoSystemCanGiveIsRefused) {
  EXPECT_EQ(allocate_pages(SIZE_MAX - 8), nullptr);
}

using PageMemoryDeathTest = ::testing::Test;

// A write just past either end faults rather than lands in another block.
TEST_F(PageMemoryDeathTest, WritesPastEitherEndFault) {
  constexpr size_t kBytes = 1 << 20;
  uint8_t* block = allocate_pages(kBytes);
  ASSERT_NE(block, nullptr);
  volatile uint8_t* v = block;
  EXPECT_DEATH(v[kBytes] = 1, "");
  EXPECT_DEATH(v[-1] = 1, "");
  free_pages(block, kBytes);
}

}  // namespace
