#include "image/image_tables.h"

#include <cmath>

#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// Truncates towards zero and holds the result to 0 .. max; NaN gives 0.
uint32_t clamp_trunc(double v, uint32_t max) {
  if (!(v > 0.0)) return 0;
  if (v >= max) return max;
  return static_cast<uint32_t>(v);
}

void build(ImageLut& lut, uint32_t bits) {
  const uint32_t max = bits == 8 ? 0xFF : 0xFFFF;
  const double mid = bits == 8 ? 128.0 : 32768.0;
  const uint32_t n = max + 1;
  const bool gamma_usable = std::isfinite(lut.gamma) && lut.gamma > 0.0;
  if (!gamma_usable)
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEXIMGPROCESS|ImgProcess_UpdateLUT|gamma %f unusable, identity table",
                      lut.gamma);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = i;
    if (gamma_usable) {
      v = clamp_trunc(v + lut.brightness * max, max);
      v = clamp_trunc((double(v) - mid) * (lut.contrast + 1.0) + mid, max);
      const float x = (static_cast<float>(v) + 0.5f) / static_cast<float>(n);
      v = clamp_trunc(std::pow(static_cast<double>(x), lut.gamma) * n - 0.5, max);
    }
    lut.entries[i] = v;
  }
  lut.bits = bits;
}

}  // namespace

void ImgProcess_UpdateLUT(ImageLut& lut, uint32_t bits, double brightness, double contrast, double gamma) {
  lut.brightness = brightness;
  lut.contrast = contrast;
  lut.gamma = gamma;
  if (bits != 8 && bits != 16) {
    lut.bits = 0;  // entries kept; the next frame of 8 or 16 bits rebuilds them with these settings
    return;
  }
  build(lut, bits);
}

void ImgProcess_Contrast_Brightness_Gamma(ImageLut& lut, uint8_t* image, size_t image_bytes, uint32_t width,
                                          uint32_t height, uint32_t bits) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEXIMGPROCESS|ImgProcess_Contrast_Brightness_Gamma");
  if (bits != 8 && bits != 16) return;
  const uint64_t samples = uint64_t{width} * height;
  if (!pixel::buffer_fits("ZORVEXIMGPROCESS", "ImgProcess_Contrast_Brightness_Gamma", "frame", image, image_bytes,
                          samples * (bits / 8)))
    return;
  if (lut.bits != bits) build(lut, bits);
  const uint32_t* table = lut.entries.data();
  if (bits == 8)
    pixel::blocked(samples, [=](size_t i) { image[i] = static_cast<uint8_t>(table[image[i]]); });
  else
    pixel::blocked(samples, [=](size_t i) {
      pixel::store16(image + 2 * i, static_cast<uint16_t>(table[pixel::load16(image + 2 * i)]));
    });
}

void ImgProcess_RAW16_TO_RAW8(uint8_t* image, size_t image_bytes, uint32_t width, uint32_t height) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEXIMGPROCESS|ImgProcess_RAW16_TO_RAW8|width height %d %d",
                    static_cast<int>(width), static_cast<int>(height));
  const uint64_t samples = uint64_t{width} * height;
  if (!pixel::buffer_fits("ZORVEXIMGPROCESS", "ImgProcess_RAW16_TO_RAW8", "frame", image, image_bytes, 2 * samples))
    return;
  // In place from the start, without a scratch buffer: sample i is read at 2i and written at i, so
  // no write lands on a sample still to be read.
  pixel::blocked(samples, [=](size_t i) { image[i] = static_cast<uint8_t>(pixel::load16(image + 2 * i) >> 8); });
}

}  // namespace zv
