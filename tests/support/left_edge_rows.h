// An 8-bit frame of a simulated low-level camera's window at the sensor's left edge: its first four
// bytes are the camera's frame number, which tells the samples of that frame (at 8 bits the
// pattern alone does not tell one place from another frame).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/lowlevel_camera.h"

namespace zv::test {

// Whether the frame (`width` x `height` bytes) shows the sensor rows from `y` on, every 31st row
// below its first compared with the camera's own samples of its frame.
inline bool ShowsSensorRows(const sim::LowLevelCamera& camera, const uint8_t* frame, uint32_t width, uint32_t height,
                            uint32_t y) {
  const uint32_t number = uint32_t{frame[0]} << 24 | uint32_t{frame[1]} << 16 | uint32_t{frame[2]} << 8 | frame[3];
  for (uint32_t j = 1; j < height; j += 31)
    for (uint32_t i = 0; i < width; ++i)
      if (frame[size_t{j} * width + i] != camera.sensor_value(i, y + j, number, 8)) return false;
  return true;
}

}  // namespace zv::test
