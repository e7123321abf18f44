// The YARROW start-up lists: their sizes, the rows given for the head and the tail, and the
// sensor's register blocks walked once each in ascending order between them.
#include <gtest/gtest.h>

#include <vector>

#include "cameras/usb3/kiteyarrowbase_tables.h"

namespace {

using zv::SensorWordWrite;
using Pairs = std::vector<SensorWordWrite>;

// Copies `count` pairs so that they can be compared as a vector. The range must lie inside the
// list, which is why the tests assert the list's size first.
Pairs slice(std::span<const SensorWordWrite> list, size_t from, size_t count) {
  return {list.begin() + static_cast<ptrdiff_t>(from), list.begin() + static_cast<ptrdiff_t>(from + count)};
}

// Addresses first..last, one pair each, starting at `from`.
void expect_block(std::span<const SensorWordWrite> list, size_t from, uint16_t first, uint16_t last) {
  // The counter is wider than the 16-bit addresses, so a block ending at 65535 would still end the
  // loop. Only addresses are compared, not the values written to them.
  for (uint32_t a = first; a <= last; ++a) {
    const SensorWordWrite& p = list[from + (a - first)];
    ASSERT_EQ(p.address, a) << "at " << from + (a - first);
  }
}

// A sequence of writes, not a map: addresses 10 and 0 each occur twice with different values, so
// neither sorting nor removing duplicates would keep its meaning.
const Pairs kHead12 = {{10, 1},  {1, 50},     {2, 5},     {3, 2025},  {0, 3},    {4, 359},   {5, 4096}, {6, 29696},
                       {7, 495}, {8, 4224},   {9, 0},     {11, 0},    {12, 256}, {13, 0},    {14, 0},   {15, 0},
                       {16, 1408}, {17, 15427}, {18, 64515}, {19, 65535}, {21, 1040}, {22, 0}, {23, 0},   {24, 0},
                       {25, 0},  {26, 0},     {27, 88},   {28, 8},    {0, 83},   {10, 0}};

TEST(YarrowRegisterLists, The12BitListIsTheHeadTheBlocksAndTheReadoutRows) {
  const auto list = zv::yarrow::register_list_12bit();
  // The parts checked below fill the list without a gap: 30 + 5 + 36 + 161 + 244 + 16 + 14 = 506.
  ASSERT_EQ(list.size(), 506u);
  EXPECT_EQ(slice(list, 0, 30), kHead12);
  EXPECT_EQ(slice(list, 30, 5), Pairs(5, {31, 0}));
  expect_block(list, 35, 32, 67);
  expect_block(list, 71, 80, 240);
  expect_block(list, 232, 512, 755);
  EXPECT_EQ(slice(list, 476, 16), Pairs(16, {255, 0}));
  EXPECT_EQ(slice(list, 492, 14), (Pairs{{0, 83}, {0, 83}, {10, 0}, {0, 371}, {99, 60}, {137, 1552}, {50, 2048},
                                         {56, 4096}, {54, 0}, {55, 0}, {57, 2736}, {58, 2048}, {59, 2912}, {60, 2512}}));
}

TEST(YarrowRegisterLists, The8BitListRepeatsItsHeadAfterTheReadoutRows) {
  const auto list = zv::yarrow::register_list_8bit();
  ASSERT_EQ(list.size(), 759u);
  Pairs head8 = kHead12;
  // The overrides go by position and keep the address: position 20 holds address 21, because the
  // head skips 20.
  head8[1] = {1, 44};
  head8[2] = {2, 3};
  head8[5] = {4, 4454};
  head8[9] = {8, 4096};
  head8[20] = {21, 2567};
  head8[26] = {27, 67};
  EXPECT_EQ(slice(list, 0, 30), head8);
  EXPECT_EQ(list[30], (SensorWordWrite{31, 0}));
  expect_block(list, 31, 32, 67);
  expect_block(list, 67, 80, 240);
  expect_block(list, 228, 256, 499);
  expect_block(list, 472, 512, 755);
  EXPECT_EQ(slice(list, 716, 13), (Pairs{{99, 60}, {137, 1552}, {50, 2048}, {56, 4096}, {54, 0}, {55, 0}, {57, 684},
                                         {58, 512}, {59, 728}, {60, 628}, {255, 0}, {0, 371}, {10, 7}}));
  // The head again from its second pair to (0, 83), with the 12-bit list's 8, 21 and 27.
  Pairs again(head8.begin() + 1, head8.end() - 1);
  // Dropping the first pair moves each position down by one, so address 8 is at 8 here and at 9 in
  // head8. Addresses 1, 2 and 4 keep their 8-bit values.
  again[8] = {8, 4224};
  again[19] = {21, 1040};
  again[25] = {27, 88};
  EXPECT_EQ(slice(list, 729, 28), again);
  // The (10, 0) cut from the end of the repeated head is written here.
  EXPECT_EQ(slice(list, 757, 2), (Pairs{{10, 0}, {0, 371}}));
}

}  // namespace
