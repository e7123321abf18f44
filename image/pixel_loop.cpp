/*
 * Checks a frame before a pixel operation touches it, logging the reason for each refusal.
 * samples16 tests depth before size, so a frame failing both logs only the depth.
 */
#include "image/pixel_loop.h"

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv::pixel {

bool buffer_fits(const char* file, const char* function, const char* what, const void* buffer, size_t have,
                 uint64_t need) {
  // Precedes the null test so that an empty frame passes without a buffer.
  if (need == 0) return true;
  if (buffer == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|no %s buffer", file, function, what);
    return false;
  }
  if (have < need) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s buffer of %zu bytes, %llu needed", file, function, what, have,
                      static_cast<unsigned long long>(need));
    return false;
  }
  return true;
}

bool has_depth(const char* file, const char* function, uint32_t bits, uint32_t want) {
  if (bits == want) return true;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|%s|%u-bit frame refused, %u bits needed", file, function, bits, want);
  return false;
}

std::optional<uint64_t> samples16(const char* function, image::ConstFrameView frame) {
  // Widening the first factor keeps the product in 64 bits: 65536 x 65536 gives 4294967296, not 0.
  const uint64_t samples = uint64_t{frame.width} * frame.height * frame.channels;
  if (!has_depth("ZORBASE", function, frame.bits, 16) ||
      !buffer_fits("ZORBASE", function, "16-bit", frame.data, frame.bytes, 2 * samples))
    return std::nullopt;
  return samples;
}

}  // namespace zv::pixel
