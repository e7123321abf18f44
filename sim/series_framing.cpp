/*
 * Looks a product id up in fixed tables and returns how that camera's frames are laid out in the
 * bulk stream, or nothing when no table lists it. The tables are tried in order, padded, trailer,
 * then end mark, so an id entered in two of them would take the earlier framing. The temperature
 * matters to the first two alone, as the fifth byte of their end block.
 */
#include "sim/series_framing.h"

#include <algorithm>

namespace zv::sim {
namespace {

const std::vector<uint8_t> kTrailerMark = {0xAA, 0x11, 0xCC, 0xEE};
const std::vector<uint8_t> kEndMark = {0xEE, 0x11, 0xDD, 0x22};
const std::vector<uint8_t> kLeadIn = {0x4C, 0x45, 0x41, 0x44};

constexpr uint16_t kPaddedProducts[] = {0x1623, 0x1621, 0x8311, 0x8323, 0x8321, 0x2951, 0x1671,
                                        0xA815, 0x1633, 0x1631, 0x1651, 0x9001, 0x6953};
constexpr uint16_t kTrailerProducts[] = {0x0921, 0x0951, 0x0941, 0x0931};
constexpr uint16_t kEndMarkProducts[] = {0x0175, 0xC175, 0x0179, 0xC179, 0x0225, 0xC225, 0x0186, 0x0205, 0xC401,
                                         0x4201, 0x4041, 0x2021, 0xC551, 0x4203, 0x6061, 0xC601, 0xC412, 0xC414,
                                         0xC269, 0x0411, 0x0433, 0x0343, 0x0291, 0xC291, 0xC164, 0xC166, 0xC368,
                                         0x5301, 0xC295, 0xC248, 0xC168, 0xC129, 0xC36A, 0xC184};
// End-mark products that send the image from the first byte of the frame.
constexpr uint16_t kNoLeadInProducts[] = {0x5301, 0x0205, 0xC551, 0xC166, 0x2021, 0x4041, 0x4203, 0x6061,
                                          0xC601, 0xC412, 0xC414, 0x0411, 0x0433, 0x0343, 0xC36A, 0xC368};

template <typename Range>
bool Listed(const Range& range, uint16_t pid) {
  return std::ranges::find(range, pid) != std::ranges::end(range);
}

std::vector<uint8_t> Trailer(uint8_t temperature) {
  std::vector<uint8_t> block = kTrailerMark;
  block.push_back(temperature);
  return block;
}

}  // namespace

std::optional<Framing> SeriesFraming(uint16_t product_id, uint8_t temperature) {
  Framing f;
  f.transfer_size = kStreamTransferBytes;
  if (Listed(kPaddedProducts, product_id)) {
    // An image of 1,000,000 bytes grows to 1,048,576 here, two whole transfers, before the end
    // block follows.
    f.pad_to = kStreamTransferBytes;
    f.end_block = Trailer(temperature);
    f.end_block_alone = true;
  } else if (Listed(kTrailerProducts, product_id)) {
    f.end_block = Trailer(temperature);
  } else if (Listed(kEndMarkProducts, product_id)) {
    f.end_block = kEndMark;
    // 0x0175 is missing from the exception table, so it gets the lead-in and an end mark over the
    // image's tail; 0x5301 is in it, so neither is set.
    if (!Listed(kNoLeadInProducts, product_id)) {
      f.header = kLeadIn;
      f.end_block_over_image = true;
    }
  } else {
    return std::nullopt;
  }
  return f;
}

}  // namespace zv::sim
