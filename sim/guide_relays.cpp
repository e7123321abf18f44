/*
 * Records relay switches as they arrive and pairs them into pulses only when asked, working on a
 * copy of the log.
 */
#include "sim/guide_relays.h"

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {

void GuideRelays::install(SimDevice& device) {
  device.on_request(0xC0, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    switches_.push_back({s.index, data[0], (data[0] & 1) == 0, platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
}

std::vector<RelaySwitch> GuideRelays::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

std::vector<GuidePulse> GuideRelays::pulses() const {
  std::vector<GuidePulse> pulses;
  for (const RelaySwitch& s : switches()) {
    if (s.closed) {
      pulses.push_back({s.mask, s.code, s.time_us, std::nullopt});
      continue;
    }
    // An opening ends every running pulse of its mask, so two closings in a row share one opening
    // time; an opening with nothing running is ignored.
    for (GuidePulse& p : pulses)
      if (p.mask == s.mask && !p.opened_us) p.opened_us = s.time_us;
  }
  return pulses;
}

}  // namespace zv::sim
