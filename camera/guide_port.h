// The guide ports. USB3 cameras: a pulse is a relay of the direction switched on by vendor
// request, held for the pulse length and switched off again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "transport/zorcam.h"

namespace zv {

// The relay of one direction: the wIndex of both requests and their code bytes (off = on | 1).
struct GuideRelay {
  uint16_t index = 0;
  uint8_t on = 0;
  uint8_t off = 0;
};

// The relay of directions 0..3; none for any other.
std::optional<GuideRelay> guide_relay(uint32_t direction);

// On, a pause of `duration_ms` library milliseconds, off. The OR of the two requests' results;
// ZORVEX_ERROR with nothing sent for a direction outside 0..3.
int32_t send_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint16_t duration_ms);

// The guide line of the USB2 cameras: request kRequestGuide with wValue `value`, wIndex `index`
// and two zero data bytes sets it; the same with wIndex 0 releases it. Directions outside 0..3
// give {0, 0}, which is sent all the same.
struct Usb2GuideLine {
  uint16_t value = 0;
  uint16_t index = 0;
  bool operator==(const Usb2GuideLine&) const = default;
};
Usb2GuideLine usb2_guide_line(uint32_t direction);

// Set, a pause of `duration_ms` library milliseconds in the caller's thread, release (also when
// setting failed). The OR of the two requests' results.
int32_t send_usb2_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint16_t duration_ms);

// The guide port of the old CCD cameras: one request kRequestCcdGuide with [direction code,
// duration / 10 ms], and the camera times the pulse. Directions 0..3 are 0x20, 0x10, 0x40, 0x80,
// any other 0 (sent all the same). The duration saturates at 255 (2.55 s): a wrapped byte would
// turn a long pulse into a short one.
std::array<uint8_t, 2> ccd_guide_bytes(uint32_t direction, uint32_t duration_ms);
// The request's result.
int32_t send_ccd_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint32_t duration_ms);

// The guide port of the cameras that time the pulse themselves from a duration in the request:
// kRequestTimedGuide with wIndex 0x10, 0x20, 0x40, 0x80 for directions 0..3 (0 for any other,
// sent all the same) and eight data bytes, the duration in milliseconds as a little-endian 32-bit
// number twice.
struct TimedGuideRequest {
  uint16_t index = 0;
  std::array<uint8_t, 8> data{};
};
TimedGuideRequest timed_guide_request(uint32_t direction, uint32_t duration_ms);

// How a timed pulse is closed after the caller's pause: not at all, or by the same request read
// back without data, wIndex 0x18 (0x22 after a direction outside 0..3).
enum class TimedGuideClose : uint8_t { kNone, kReadBack };
// The request, a pause of `duration_ms` in the caller's thread, then the close. The OR of the
// requests' results.
int32_t send_timed_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint32_t duration_ms,
                               TimedGuideClose close);

}  // namespace zv
