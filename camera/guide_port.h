// The guide port of the USB3 cameras: a pulse is a relay of the direction switched on by vendor
// request, held for the pulse length and switched off again.
#pragma once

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

}  // namespace zv
