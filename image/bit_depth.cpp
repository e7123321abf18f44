// 16-to-8-bit stretch: a linear map of [low, high] onto 0..255 with clamping.
//
// For v above low the result is trunc((v - low) / scale) with scale = (high - low) / 256, held to
// 255. With d = high - low > 0 that is floor(256 (v - low) / d), computed exactly without a division
// per pixel, so that the loop vectorises.
#include <algorithm>
#include <cmath>

#include "image/image_ops.h"
#include "image/isa_dispatch.h"
#include "image/pixel_loop.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// 256 / d as a pair of floats: `high` keeps 8 significant bits, so x * high is exact for any 16-bit x,
// and `low` the next 24 bits. x * high + x * low then carries an error far below the distance from
// 256 x / d to the nearest other integer (at least 1 / d), so truncating it gives floor(256 x / d)
// exactly, for 0 <= x <= d < 2^16.
struct SplitScale {
  float high;
  float low;

  explicit SplitScale(int32_t d) {
    const double scale = 256.0 / d;
    int exponent;
    std::frexp(scale, &exponent);
    high = static_cast<float>(std::ldexp(std::trunc(std::ldexp(scale, 8 - exponent)), exponent - 8));
    low = static_cast<float>(scale - high);
  }

  int32_t quotient(float x) const { return static_cast<int32_t>(x * high + x * low); }
};

// The three cases of the scale, each a loop of its own.
struct Stretch {
  static constexpr bool kAvx512 = true;
  static ZV_INLINE void run(const uint8_t* src16, uint8_t* dst8, size_t pixels, int32_t low, int32_t d) {
    if (d > 0) {
      const SplitScale scale(d);
      const uint16_t top = static_cast<uint16_t>(low + d);
      pixel::blocked(pixels, [=](size_t i) ZV_INLINE {
        // v at or below low gives 0 and above low + d 255 anyway; clamped in 16-bit lanes.
        const uint16_t v = std::clamp(pixel::load16(src16 + 2 * i), static_cast<uint16_t>(low), top);
        const uint16_t x = static_cast<uint16_t>(v - low);
        dst8[i] = static_cast<uint8_t>(std::min(scale.quotient(static_cast<float>(x)), 255));
      });
    } else if (d == 0) {  // a scale of 0 is taken as 1
      pixel::blocked(pixels, [=](size_t i) ZV_INLINE {
        dst8[i] = static_cast<uint8_t>(std::clamp(pixel::load16(src16 + 2 * i) - low, 0, 255));
      });
    } else {  // high below low: the quotient is negative for every v above low and saturates
      pixel::blocked(pixels, [=](size_t i) ZV_INLINE { dst8[i] = pixel::load16(src16 + 2 * i) > low ? 255 : 0; });
    }
  }
};

}  // namespace

void Bit16To8_Stretch(image::ConstFrameView frame, image::Bytes out, uint16_t low, uint16_t high) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORBASE|Bit16To8_Stretch");
  const auto pixels = pixel::samples16("Bit16To8_Stretch", frame);
  if (!pixels || !pixel::buffer_fits("ZORBASE", "Bit16To8_Stretch", "8-bit", out.data(), out.size(), *pixels)) return;
  pixel::run_kernel<Stretch>(frame.data, out.data(), static_cast<size_t>(*pixels), int32_t{low},
                             int32_t{high} - int32_t{low});
}

}  // namespace zv
