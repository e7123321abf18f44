// The brightness, contrast and gamma lookup table of a camera, and the 16-to-8-bit reduction of the
// frame readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zv {

// The table with the settings and the bit depth it was built for, so that applying it to a frame
// of another depth rebuilds it instead of reading entries that were never built.
struct ImageLut {
  std::array<uint32_t, 65536> entries{};
  uint32_t bits = 0;  // 8 or 16 once built; 0 before, or when the settings changed without a build
  double brightness = 0.0;
  double contrast = 0.0;
  double gamma = 1.0;
};

// Remembers the settings and rebuilds the table for bits 8 or 16: brightness (a fraction of full
// scale, added), then contrast (slope contrast + 1 about the middle), then gamma. Any other bits leaves
// the entries untouched. A gamma that is not finite or not above 0 gives the identity table.
void ImgProcess_UpdateLUT(ImageLut& lut, uint32_t bits, double brightness, double contrast, double gamma);

// Maps every sample of an 8- or 16-bit frame through the table in place; other bits change nothing.
void ImgProcess_Contrast_Brightness_Gamma(ImageLut& lut, uint8_t* image, size_t image_bytes, uint32_t width,
                                          uint32_t height, uint32_t bits);

// Keeps the high byte of each of the width * height 16-bit samples, written from the start of the
// same buffer; the rest of the buffer keeps its contents.
void ImgProcess_RAW16_TO_RAW8(uint8_t* image, size_t image_bytes, uint32_t width, uint32_t height);

}  // namespace zv
