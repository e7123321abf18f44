// The focus strip of the cameras that cut it on the host: `strip` lines centred on a row, kept
// inside the image. A row too near the top puts the strip at line 0 (its start would be above the
// image and wrap as an unsigned line); too near the bottom, the strip ends at the last line.
#pragma once

#include <cstdint>

namespace zv::ccd {

constexpr uint32_t centred_strip_start(uint32_t row, uint32_t image_height, uint32_t strip) {
  const uint32_t half = strip / 2;
  if (uint64_t{row} + half > image_height) return image_height > strip ? image_height - strip : 0;
  return row < half ? 0 : row - half;
}

}  // namespace zv::ccd
