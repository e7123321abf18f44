// The pictures of the 96 x 64 colour OLED some cameras carry: lines of white Hershey text over a
// background, in the display's pixel format (BGR565, each pixel's most significant byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/frame_number_text.h"
#include "image/frame_view.h"

namespace zv::image {

inline constexpr uint32_t kOledWidth = 96;
inline constexpr uint32_t kOledHeight = 64;
inline constexpr size_t kOledPictureBytes = size_t{kOledWidth} * kOledHeight * 2;  // 12288

// What lies under the text: black, or one of the two banner pictures (a coloured band in the top
// rows on black).
enum class OledBackground : uint8_t { kBlack, kBannerTwoLines, kBannerOneLine };

// One line of text; its style's value and connectivity are the picture's own (white, 4-connected).
struct OledText {
  const char* text = nullptr;
  TextStyle style{};
};

// Converts a 3-channel 8-bit picture of blue, green and red bytes to BGR565 with each pixel's most
// significant byte first (red in the high five bits) into `out`. 0; -1 (nothing written) for
// another shape or an `out` of another size.
int32_t bgr_to_bgr565_msb_first(ConstFrameView bgr, Bytes out);

// Draws `texts` over the background, turns the picture half round (flipped about both axes) when
// asked, and writes it to `out` in the display's format. 0; -1 (nothing written) when `out` is not
// kOledPictureBytes long.
int32_t draw_oled_picture(OledBackground background, std::span<const OledText> texts, bool flip_both, Bytes out);

}  // namespace zv::image
