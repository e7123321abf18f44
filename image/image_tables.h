// The brightness, contrast and gamma lookup table of a camera, and the 16-to-8-bit reduction of the
// frame readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zv {

// One table with the settings and the bit depth it was built for, so that applying it to a frame
// of another depth rebuilds it instead of reading entries that were never built. Never changed
// once a frame can see it.
struct LutTable {
  std::array<uint32_t, 65536> entries{};
  uint32_t bits = 0;  // 8 or 16 once built; 0 before, or when the settings changed without a build
  double brightness = 0.0;
  double contrast = 0.0;
  double gamma = 1.0;
};

// A camera's table. The application's thread changes the settings while a frame reader maps
// frames: a change builds a new table aside and swaps it in whole, so every frame is mapped by one
// table, the one before the change or the one after.
class ImageLut {
 public:
  ImageLut();
  ImageLut(const ImageLut&) = delete;
  ImageLut& operator=(const ImageLut&) = delete;

  // The table to map a frame with; it stays whole while the reader holds it.
  std::shared_ptr<const LutTable> table() const;
  void swap_in(std::shared_ptr<const LutTable> next);
  // Swaps `next` in only while `expected` is still the table: a table rebuilt for a frame's depth
  // never replaces settings changed meanwhile.
  void swap_in_if(const std::shared_ptr<const LutTable>& expected, std::shared_ptr<const LutTable> next);
  // Held by a setter across reading the settings, building and swapping, so that of two setters
  // the one that read the settings last swaps last.
  std::mutex& update_lock() { return update_; }

 private:
  mutable std::mutex swap_;
  std::shared_ptr<const LutTable> table_;
  std::mutex update_;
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
