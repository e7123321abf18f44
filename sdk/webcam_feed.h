// Live frames to the virtual webcam: a frame the camera delivered, flipped upright into the
// camera's second buffer and played as blue-green-red pixels.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv {

// The frame the camera wrote (w x h, bpp bits, channels) in `frame`. Only 8-bit frames of 1 or 3
// channels are played; others, and frames larger than the second buffer, are logged and left.
void PlayToWebcam(uint64_t handle, ZORBASE& camera, const uint8_t* frame, uint32_t w, uint32_t h, uint32_t bpp,
                  uint32_t channels);

}  // namespace zv
