#include "sim/series_framing.h"

#include <algorithm>
#include <array>

namespace zv::sim {
namespace {

constexpr std::array<uint8_t, 4> kTrailerMark = {0xAA, 0x11, 0xCC, 0xEE};
constexpr std::array<uint8_t, 4> kEndMark = {0xEE, 0x11, 0xDD, 0x22};

constexpr uint16_t kPaddedProducts[] = {0x1623, 0x8311, 0x8323, 0x2951, 0x1671,
                                        0xA815, 0x1633, 0x1651, 0x9001, 0x6953};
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

// Cuts a byte stream into bulk transfers of at most kMaxBulkTransfer.
std::vector<std::vector<uint8_t>> Cut(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> transfers;
  for (size_t at = 0; at < stream.size(); at += kMaxBulkTransfer) {
    const size_t n = std::min(kMaxBulkTransfer, stream.size() - at);
    transfers.emplace_back(stream.begin() + static_cast<ptrdiff_t>(at), stream.begin() + static_cast<ptrdiff_t>(at + n));
  }
  return transfers;
}

}  // namespace

bool StreamLayoutOf(uint16_t pid, StreamLayout& layout) {
  if (Listed(kPaddedProducts, pid)) {
    layout = StreamLayout::PaddedWithTrailer;
  } else if (Listed(kTrailerProducts, pid)) {
    layout = StreamLayout::ImageThenTrailer;
  } else if (Listed(kEndMarkProducts, pid)) {
    layout = Listed(kNoLeadInProducts, pid) ? StreamLayout::ImageThenEndMark : StreamLayout::LeadInThenEndMark;
  } else {
    return false;
  }
  return true;
}

std::vector<std::vector<uint8_t>> FrameTransfers(StreamLayout layout, const uint8_t* image, size_t bytes,
                                                 uint8_t temperature, uint32_t lead_in) {
  std::vector<uint8_t> stream;
  switch (layout) {
    case StreamLayout::PaddedWithTrailer: {
      const size_t padded = (bytes + kMaxBulkTransfer - 1) / kMaxBulkTransfer * kMaxBulkTransfer;
      stream.assign(image, image + bytes);
      stream.resize(padded, 0);
      auto transfers = Cut(stream);
      std::vector<uint8_t> trailer(kTrailerMark.begin(), kTrailerMark.end());
      trailer.push_back(temperature);
      transfers.push_back(std::move(trailer));
      return transfers;
    }
    case StreamLayout::ImageThenTrailer:
      stream.assign(image, image + bytes);
      stream.insert(stream.end(), kTrailerMark.begin(), kTrailerMark.end());
      stream.push_back(temperature);
      break;
    case StreamLayout::ImageThenEndMark:
      stream.assign(image, image + bytes);
      stream.insert(stream.end(), kEndMark.begin(), kEndMark.end());
      break;
    case StreamLayout::LeadInThenEndMark:
      for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(lead_in >> shift));
      stream.insert(stream.end(), image, image + (bytes >= 4 ? bytes - 4 : 0));
      stream.insert(stream.end(), kEndMark.begin(), kEndMark.end());
      break;
  }
  return Cut(stream);
}

}  // namespace zv::sim
