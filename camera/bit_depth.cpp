// 16-to-8-bit stretch: a linear map of [low, high] onto 0..255 with clamping.
#include <array>
#include <cmath>

#include "camera/image_ops.h"
#include "camera/pixel_loop.h"
#include "zorvex.h"

namespace zv {
namespace {

// Frames of at least this many pixels go through a table of all 65536 results, built once per call:
// one division per possible value instead of one per pixel.
constexpr uint64_t kTablePixels = 65536;

struct StretchMap {
  uint16_t low;
  double scale;

  uint8_t operator()(uint16_t v) const {
    if (v <= low) return 0;
    const double q = (v - low) / scale;
    // A negative quotient (high below low) saturates like a large one.
    if (q < 0.0 || q >= 255.0) return 255;
    return static_cast<uint8_t>(q);
  }
};

}  // namespace

void Bit16To8_Stretch(const uint8_t* src16, size_t src_bytes, uint8_t* dst8, size_t dst_bytes, uint32_t width,
                      uint32_t height, uint16_t low, uint16_t high) {
  OutputDebugPrintf(4, "ZORVEX|ZORBASE|Bit16To8_Stretch");
  const uint64_t pixels = uint64_t{width} * height;
  if (!pixel::buffer_fits("ZORBASE", "Bit16To8_Stretch", "16-bit", src16, src_bytes, 2 * pixels) ||
      !pixel::buffer_fits("ZORBASE", "Bit16To8_Stretch", "8-bit", dst8, dst_bytes, pixels))
    return;
  double scale = (static_cast<double>(high) - static_cast<double>(low)) / 256.0;
  if (scale == 0.0) scale = 1.0;
  const StretchMap map{low, scale};
  if (pixels < kTablePixels) {
    for (uint64_t i = 0; i < pixels; ++i) dst8[i] = map(pixel::load16(src16 + 2 * i));
    return;
  }
  std::array<uint8_t, 65536> table;
  for (uint32_t v = 0; v < table.size(); ++v) table[v] = map(static_cast<uint16_t>(v));
  pixel::blocked(pixels, [&](size_t i) { dst8[i] = table[pixel::load16(src16 + 2 * i)]; });
}

}  // namespace zv
