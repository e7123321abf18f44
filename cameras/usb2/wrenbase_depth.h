// The bit-depth choice of the USB2 cameras with a 12-bit mode: what a requested depth sets, given
// guide mode and stream mode, and the byte request 0xCD tells the camera (0: 8-bit samples, 1:
// 12-bit samples in two bytes). Guide mode outside stream mode keeps the 8-bit transfer and
// widens the delivered frame instead.
#pragma once

#include <cstdint>

namespace zv::usb2 {

struct DepthChoice {
  uint32_t cambits = 8;
  uint32_t chipoutputbits = 8;
  uint8_t isguide8to16 = 0;
  uint8_t wire = 0;               // the 0xCD byte
  const char* message = nullptr;  // the log text after the class field; none for an odd request
  bool operator==(const DepthChoice&) const = default;
};

constexpr DepthChoice choose_depth(uint32_t requested, bool guide_mode, bool stream_mode) {
  if (requested == 8) return {8, 8, 0, 0, "8bits mode"};
  if (requested != 16) return {8, 8, 0, 0, nullptr};
  if (guide_mode && !stream_mode) return {8, 8, 1, 0, "16bits mode, Guide On"};
  return {16, 12, 0, 1, "16bits mode"};
}

}  // namespace zv::usb2
