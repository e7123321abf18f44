// Copying a frame the library returned into the host's buffer: row by row at the host's row
// length, bounded by the host's frame and by the returned one, straight or transposed. 8-bit
// samples become the high byte of 16-bit ones, as the host takes 16-bit pixels only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::x2 {

// A camera window: origin and size in binned pixels, camera orientation.
struct Window {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The frame as the library returned it: packed rows of little-endian 16-bit samples, or of
// bytes when bytes_per_sample is 1.
struct CameraFrame {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_sample = 2;
};

// The host's frame: width x height 16-bit pixels, rows row_bytes apart.
struct HostFrame {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int row_bytes = 0;
};

// Straight: host pixel (r, c) = frame pixel (r, c). Transposed: host pixel (r, c) = frame pixel
// (c, r). Host pixels with no frame pixel, and bytes between rows, are left alone.
void copy_to_host(const CameraFrame& frame, const HostFrame& host, bool transpose);

}  // namespace zv::x2
