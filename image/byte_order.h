// Byte-order and bit-alignment fixes of 16-bit frames as the cameras send them, the widening of 8-bit
// frames, and the row-noise correction of one USB2 sensor width. All work over packed frames whose
// size in bytes the caller passes; a buffer too small is refused (logged) and left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv {

// Swaps the two bytes of each of the width * height 16-bit samples.
void SWIFT_MSBLSB16BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
// The same swap, under the name the USB3 readers use for their 12- and 14-bit frames.
void SWIFT_MSBLSB(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
// A 12-bit sample sent as [bits 11..4, bits 3..0] becomes a left-aligned little-endian 16-bit value:
// [b0, b1] -> [(b1 << 4) & 0xFF, b0].
void SWIFT_MSBLSB12BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
// The same for 14 bits: [b0, b1] -> [(b1 << 2) & 0xFF, b0].
void SWIFT_MSBLSB14BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);

// Widens width * height 8-bit samples to 16 bits, each byte becoming the high byte; dst may be src.
void bits8To16(uint8_t* dst, size_t dst_bytes, const uint8_t* src, size_t src_bytes, uint32_t width,
               uint32_t height);

// Row-level dark correction of 8-bit frames 1312 samples wide; any other width does nothing.
void removeRowNoise(uint8_t* frame, size_t frame_bytes, int32_t width, uint32_t height, double gain);

}  // namespace zv
