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

void build(LutTable& lut, uint32_t bits) {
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

// Every camera starts with the same empty table; it is never written.
const std::shared_ptr<const LutTable>& empty_table() {
  static const std::shared_ptr<const LutTable> empty = std::make_shared<const LutTable>();
  return empty;
}

}  // namespace

ImageLut::ImageLut() : table_(empty_table()) {}

std::shared_ptr<const LutTable> ImageLut::table() const {
  std::lock_guard lock(swap_);
  return table_;
}

// The old table leaves with `next`, after the lock, unless a frame is still mapped by it.
void ImageLut::swap_in(std::shared_ptr<const LutTable> next) {
  std::lock_guard lock(swap_);
  table_.swap(next);
}

void ImageLut::swap_in_if(const std::shared_ptr<const LutTable>& expected, std::shared_ptr<const LutTable> next) {
  std::lock_guard lock(swap_);
  if (table_ == expected) table_.swap(next);
}

void ImgProcess_UpdateLUT(ImageLut& lut, uint32_t bits, double brightness, double contrast, double gamma) {
  auto next = std::make_shared<LutTable>();
  next->brightness = brightness;
  next->contrast = contrast;
  next->gamma = gamma;
  if (bits == 8 || bits == 16) {
    build(*next, bits);
  } else {
    // Entries kept; the next frame of 8 or 16 bits rebuilds them with these settings.
    next->entries = lut.table()->entries;
  }
  lut.swap_in(std::move(next));
}

void ImgProcess_Contrast_Brightness_Gamma(ImageLut& lut, uint8_t* image, size_t image_bytes, uint32_t width,
                                          uint32_t height, uint32_t bits) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEXIMGPROCESS|ImgProcess_Contrast_Brightness_Gamma");
  if (bits != 8 && bits != 16) return;
  const uint64_t samples = uint64_t{width} * height;
  if (!pixel::buffer_fits("ZORVEXIMGPROCESS", "ImgProcess_Contrast_Brightness_Gamma", "frame", image, image_bytes,
                          samples * (bits / 8)))
    return;
  // One table for the whole frame, whatever the settings do meanwhile.
  std::shared_ptr<const LutTable> held = lut.table();
  if (held->bits != bits) {
    auto rebuilt = std::make_shared<LutTable>(*held);
    build(*rebuilt, bits);
    lut.swap_in_if(held, rebuilt);
    held = std::move(rebuilt);
  }
  const uint32_t* table = held->entries.data();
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
