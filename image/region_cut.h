// The region cut of a raw frame fused with its byte order and depth reduction: one pass from the
// raw frame to the delivered region, where a swap in place, a reduction in place and a copy would
// take three.
#pragma once

#include <cstdint>

#include "image/frame_view.h"

namespace zv {

// How each sample becomes a delivered one.
enum class SampleMap : uint8_t {
  Copy,           // as it is (8-bit samples, or 16-bit ones in host order)
  Swap,           // 16-bit, most significant byte first, into host order
  HighOfSwapped,  // 16-bit, most significant byte first, to its high byte
  HighOfHost,     // 16-bit in host order, to its high byte
};

// Cuts `region` out of the one-channel `frame` into `out` (packed rows), mapping every sample. 0,
// or -1 (logged, out untouched) for a region outside the frame, a frame of another depth than the
// map reads, or a buffer too small.
int32_t cut_region(image::ConstFrameView frame, image::Region region, SampleMap map, image::Bytes out);

}  // namespace zv
