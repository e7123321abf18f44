#include "x2/frame_copy.h"

#include <algorithm>
#include <cstring>

namespace zv::x2 {
namespace {

// Writes one frame sample as a little-endian 16-bit host pixel.
inline void put_sample(uint8_t* out, const uint8_t* in, uint32_t bytes_per_sample) {
  if (bytes_per_sample == 1) {
    out[0] = 0;
    out[1] = in[0];
  } else {
    out[0] = in[0];
    out[1] = in[1];
  }
}

}  // namespace

void copy_to_host(const CameraFrame& frame, const HostFrame& host, bool transpose) {
  if (frame.data == nullptr || host.data == nullptr || host.width <= 0 || host.height <= 0 || host.row_bytes <= 0)
    return;
  const size_t bps = frame.bytes_per_sample == 1 ? 1 : 2;
  const size_t frame_row_bytes = size_t{frame.width} * bps;
  if (frame_row_bytes * frame.height > frame.bytes) return;  // the returned size does not fit what was read
  // Host rows run along frame rows, or along frame columns when transposed.
  const size_t along = transpose ? frame.height : frame.width;
  const size_t across = transpose ? frame.width : frame.height;
  const size_t rows = std::min(static_cast<size_t>(host.height), across);
  const size_t columns =
      std::min({static_cast<size_t>(host.width), along, static_cast<size_t>(host.row_bytes) / 2});
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* out = host.data + r * static_cast<size_t>(host.row_bytes);
    if (!transpose && bps == 2) {
      std::memcpy(out, frame.data + r * frame_row_bytes, columns * 2);
      continue;
    }
    for (size_t c = 0; c < columns; ++c) {
      const uint8_t* in = transpose ? frame.data + c * frame_row_bytes + r * bps : frame.data + r * frame_row_bytes + c * bps;
      put_sample(out + c * 2, in, static_cast<uint32_t>(bps));
    }
  }
}

}  // namespace zv::x2
