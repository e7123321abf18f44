/*
 * Exchanges neighbouring rows in place through a one-row scratch buffer, stopping at the first
 * pair that would not fit.
 */
#include "image/row_pair_swap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zv::image {

void swap_row_pairs(const FrameView& frame) {
  const size_t row = size_t{frame.width} * ((frame.bits + 7) / 8) * frame.channels;
  if (frame.data == nullptr || row == 0) return;
  std::vector<uint8_t> scratch(row);
  // With height 4 the pairs start at rows 1 and 3, so the second needs 5 rows of buffer.
  for (size_t first = 1; first < frame.height; first += 2) {
    // Both rows of the pair inside the buffer.
    if ((first + 2) * row > frame.bytes) break;
    uint8_t* a = frame.data + first * row;
    uint8_t* b = a + row;
    std::memcpy(scratch.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, scratch.data(), row);
  }
}

}  // namespace zv::image
