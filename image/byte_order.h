// Byte-order and bit-alignment fixes of 16-bit frames as the cameras send them, the widening of 8-bit
// frames, and the row-noise correction of one USB2 sensor width. All work over packed frames whose
// buffer size the view carries; a buffer too small, or a frame of another depth, is refused (logged)
// and left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/frame_view.h"

namespace zv {

// Swaps the two bytes of each 16-bit sample.
void SWIFT_MSBLSB16BITS(image::FrameView frame16);
// The same swap, under the name the USB3 readers use for their 12- and 14-bit frames.
void SWIFT_MSBLSB(image::FrameView frame16);
// A 12-bit sample sent as [bits 11..4, bits 3..0] becomes a left-aligned little-endian 16-bit value:
// [b0, b1] -> [(b1 << 4) & 0xFF, b0].
void SWIFT_MSBLSB12BITS(image::FrameView frame16);
// The same for 14 bits: [b0, b1] -> [(b1 << 2) & 0xFF, b0].
void SWIFT_MSBLSB14BITS(image::FrameView frame16);

// Widens the 8-bit samples of src8 to 16 bits into dst16, each byte becoming the high byte; dst16
// may be src8's buffer.
void bits8To16(image::ConstFrameView src8, image::Bytes dst16);

// Row-level dark correction of 8-bit frames 1312 samples wide; any other width does nothing.
void removeRowNoise(image::FrameView frame8, double gain);

// The argument lists of ZORCAM's forwarders (transport/zorcam_conversions.cpp), which keep them
// until the forwarders pass views.
inline image::FrameView legacy_frame(uint8_t* frame, size_t bytes, uint32_t width, uint32_t height, uint32_t bits) {
  return {.data = frame, .bytes = bytes, .width = width, .height = height, .bits = bits};
}
inline void SWIFT_MSBLSB16BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  SWIFT_MSBLSB16BITS(legacy_frame(frame, frame_bytes, width, height, 16));
}
inline void SWIFT_MSBLSB(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  SWIFT_MSBLSB(legacy_frame(frame, frame_bytes, width, height, 16));
}
inline void SWIFT_MSBLSB12BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  SWIFT_MSBLSB12BITS(legacy_frame(frame, frame_bytes, width, height, 16));
}
inline void SWIFT_MSBLSB14BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  SWIFT_MSBLSB14BITS(legacy_frame(frame, frame_bytes, width, height, 16));
}
inline void bits8To16(uint8_t* dst, size_t dst_bytes, const uint8_t* src, size_t src_bytes, uint32_t width,
                      uint32_t height) {
  bits8To16({.data = src, .bytes = src_bytes, .width = width, .height = height, .bits = 8}, {dst, dst_bytes});
}
// A negative width is no 1312-sample frame: nothing to do.
inline void removeRowNoise(uint8_t* frame, size_t frame_bytes, int32_t width, uint32_t height, double gain) {
  if (width < 0) return;
  removeRowNoise(legacy_frame(frame, frame_bytes, static_cast<uint32_t>(width), height, 8), gain);
}

}  // namespace zv
