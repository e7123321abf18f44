/*
 * Rewrites packed samples: byte swaps with an optional shift of the low bits, 8-to-16-bit
 * widening, and a dark-level correction worked out row by row. The four SWIFT functions are one
 * template with a shift of 0, 4 or 2. Depth and buffer size are checked before a sample is
 * touched, and nothing is remembered between calls, so a second plain swap undoes the first.
 */
#include "image/byte_order.h"

#include <algorithm>

#include "image/pixel_loop.h"
#include "zorvex.h"

namespace zv {
namespace {

// [b0, b1] -> [(b1 << shift) & 0xFF, b0]; shift 0 is the plain swap.
template <unsigned Shift>
void realign16(const char* function, image::FrameView view) {
  uint8_t* frame = view.data;
  const uint64_t samples = uint64_t{view.width} * view.height * view.channels;
  if (!pixel::has_depth("ZORCAM", function, view.bits, 16) ||
      !pixel::buffer_fits("ZORCAM", function, "frame", frame, view.bytes, 2 * samples))
    return;
  pixel::blocked(samples, [=](size_t i) {
    const uint16_t v = pixel::load16(frame + 2 * i);
    // With a shift of 4, bytes AB 0C load as 0x0CAB; the cast keeps 0xAB00 of v << 8, 0x0C << 4
    // adds 0xC0, and 0xABC0 is stored.
    pixel::store16(frame + 2 * i, static_cast<uint16_t>((v << 8) | (((v >> 8) << Shift) & 0xFF)));
  });
}

}  // namespace

void SWIFT_MSBLSB16BITS(image::FrameView frame16) { realign16<0>("SWIFT_MSBLSB16BITS", frame16); }

void SWIFT_MSBLSB(image::FrameView frame16) { realign16<0>("SWIFT_MSBLSB", frame16); }

void SWIFT_MSBLSB12BITS(image::FrameView frame16) { realign16<4>("SWIFT_MSBLSB12BITS", frame16); }

void SWIFT_MSBLSB14BITS(image::FrameView frame16) { realign16<2>("SWIFT_MSBLSB14BITS", frame16); }

void bits8To16(image::ConstFrameView src8, image::Bytes dst16) {
  const uint8_t* src = src8.data;
  uint8_t* dst = dst16.data();
  const uint64_t samples = uint64_t{src8.width} * src8.height * src8.channels;
  if (!pixel::has_depth("ZORCAM", "bits8To16", src8.bits, 8) ||
      !pixel::buffer_fits("ZORCAM", "bits8To16", "8-bit", src, src8.bytes, samples) ||
      !pixel::buffer_fits("ZORCAM", "bits8To16", "16-bit", dst, dst16.size(), 2 * samples))
    return;
  auto widen = [](uint8_t* out, const uint8_t* in, size_t n) {
    pixel::blocked(n, [=](size_t i) { pixel::store16(out + 2 * i, static_cast<uint16_t>(in[i] << 8)); });
  };
  if (!pixel::overlaps(dst, 2 * samples, src, samples)) {
    widen(dst, src, samples);
    return;
  }
  // In place: chunks from the end through a stack copy. A chunk's 16-bit output lies at or after its
  // 8-bit input, so nothing not yet read is overwritten, and no frame-sized scratch is needed.
  constexpr size_t kChunk = 1024;
  // The copy is needed because a chunk's output can cover its own input: with one shared buffer of
  // 3000 samples, the last chunk reads bytes 0..951 and writes bytes 0..1903.
  uint8_t chunk[kChunk];
  for (uint64_t end = samples; end > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, end));
    const uint64_t begin = end - n;
    std::memcpy(chunk, src + begin, n);
    widen(dst + 2 * begin, chunk, n);
    end = begin;
  }
}

void removeRowNoise(image::FrameView frame8, double gain) {
  constexpr uint32_t kWidth = 1312;
  constexpr size_t kLeftDark = 15;    // columns 0..14
  constexpr size_t kRightDark = 1304;  // columns 1304..1311
  uint8_t* frame = frame8.data;
  const uint32_t height = frame8.height;
  if (frame8.width != kWidth || height == 0) return;
  if (!pixel::has_depth("ZORCAM", "removeRowNoise", frame8.bits, 8) ||
      !pixel::buffer_fits("ZORCAM", "removeRowNoise", "frame", frame, frame8.bytes, uint64_t{kWidth} * height))
    return;
  // Corrected values above this limit become 255; the limit drops from 245 to 200 once the gain
  // exceeds 80.
  const int16_t limit = gain * 10 > 800 ? 200 : 245;
  for (uint64_t r = 0; r < height; ++r) {
    uint8_t* row = frame + r * kWidth;
    // The 23 dark samples sum to at most 5865, so 16 bits hold them.
    uint16_t dark = 0;
    for (size_t c = 0; c < kLeftDark; ++c) dark = static_cast<uint16_t>(dark + row[c]);
    for (size_t c = kRightDark; c < kWidth; ++c) dark = static_cast<uint16_t>(dark + row[c]);
    // value - mean + 10 in 16-bit lanes
    const int16_t offset = static_cast<int16_t>(10 - dark / 23);
    uint8_t* light = row + kLeftDark;
    // With a dark mean of 30 the offset is -20: 100 becomes 80 and 15 is held at 0. The right dark
    // columns are corrected too, which is harmless to the mean because it was taken first; the
    // left 15 keep their values.
    pixel::blocked(kWidth - kLeftDark, [=](size_t c) {
      const int16_t v = static_cast<int16_t>(light[c] + offset);
      light[c] = v > limit ? 255 : static_cast<uint8_t>(std::max<int16_t>(v, 0));
    });
  }
}

}  // namespace zv
