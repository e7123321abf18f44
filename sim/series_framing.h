// How the cameras of each stream series put a frame on the bulk-in pipe, as the camera side
// does it: the transfers (at most 512 KiB each, a short one ends the frame) that carry one
// frame. Written from the cameras' description; it shares nothing with the host's parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::sim {

enum class StreamLayout : uint8_t {
  // CCD cameras (series 200-299): the image padded to whole 512 KiB transfers, then a
  // 5-byte transfer AA 11 CC EE t.
  PaddedWithTrailer,
  // USB2 CMOS cameras (series 355, 359): the image, then AA 11 CC EE t in the same stream;
  // the last transfer holds the rest of the image and the five bytes.
  ImageThenTrailer,
  // USB3 CMOS cameras (series 900-999): the image, then EE 11 DD 22 ending the last transfer.
  ImageThenEndMark,
  // USB3 products whose frame begins with a 4-byte lead-in: the lead-in, the image but its
  // last four bytes, then EE 11 DD 22. The host sees the image as the frame after the lead-in.
  LeadInThenEndMark,
};

constexpr size_t kMaxBulkTransfer = 0x80000;

// The layout a vendor-0x1618 product streams with; false for products without one.
bool StreamLayoutOf(uint16_t pid, StreamLayout& layout);

// The transfers for one frame of `image` (its length is x * y * depth / 8).
std::vector<std::vector<uint8_t>> FrameTransfers(StreamLayout layout, const uint8_t* image, size_t bytes,
                                                 uint8_t temperature, uint32_t lead_in = 0);

}  // namespace zv::sim
