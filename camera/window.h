// A camera's window: what the application asked for, at which settings, and what the camera
// sends and delivers for it. Every family's planner returns one and ZORBASE::apply_window stores
// it, so that the geometry members are written in one place, under the settings lock.
#pragma once

#include <cstdint>
#include <optional>

namespace zv {

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  constexpr bool operator==(const Rect&) const = default;
};

// The settings a window was planned at. The same key always plans the same window, which is why
// a family may skip a request whose key equals the last one applied.
struct WindowKey {
  Rect request{};  // output pixels, as the application asked
  uint32_t xbin = 1, ybin = 1;
  uint32_t bits = 0;  // cambits
  bool stream = false;
  constexpr bool operator==(const WindowKey&) const = default;
};

struct Window {
  WindowKey key{};
  Rect output{};    // chipoutputx/y/sizex/sizey: the frame the camera transfers
  Rect region{};    // roixstart...: the part of the output delivered, in output pixels before the bins
  uint32_t image_width = 0, image_height = 0;  // camx, camy
  Rect unbinned{};  // unbinningx...: the region in sensor pixels, where a family keeps it
  std::optional<Rect> effective{};  // onlyStart/onlySize; empty: kept as it stands
  std::optional<Rect> overscan{};   // overScanStart/overScanSize; empty: kept as it stands
  // A focus strip: read at bins of its own, it leaves the last bins asked (lastcamxbin/ybin) as
  // they are, so that asking for bins again is a change back from the strip.
  bool focus_strip = false;
};

// A region past the output is replaced by the whole output, axis by axis (in 64 bits: no sum
// wraps).
constexpr Rect clamp_to_output(const Rect& region, uint32_t output_width, uint32_t output_height) {
  Rect r = region;
  if (uint64_t{r.x} + r.width > output_width) {
    r.x = 0;
    r.width = output_width;
  }
  if (uint64_t{r.y} + r.height > output_height) {
    r.y = 0;
    r.height = output_height;
  }
  return r;
}

}  // namespace zv
