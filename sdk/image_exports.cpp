// The image utilities of the C API. The caller promises the buffer sizes the export documents.
#include "image/image_ops.h"
#include "zorvex.h"

void Bits16ToBits8(uint8_t* in16, uint8_t* out8, uint32_t w, uint32_t h, uint16_t black, uint16_t white) {
  const size_t pixels = size_t{w} * h;
  zv::Bit16To8_Stretch({.data = in16, .bytes = 2 * pixels, .width = w, .height = h, .bits = 16}, {out8, pixels}, black,
                       white);
}

void HistInfo192x130(uint32_t x, uint32_t y, uint8_t* in, uint8_t* out) {
  const size_t pixels = size_t{x} * y;
  zv::HistInfo({.data = in, .bytes = 2 * pixels, .width = x, .height = y, .bits = 16}, {out, zv::kHistPictureBytes});
}
