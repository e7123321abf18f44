// The guide relays of a USB3 camera, on vendor request 0xC0 OUT: wIndex is the relay's direction
// mask, the one data byte its code, bit 0 set opening the relay again. Every switch is recorded
// with its library-clock time, so a test can measure a pulse.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zv::sim {

class SimDevice;

struct RelaySwitch {
  uint16_t mask = 0;
  uint8_t code = 0;
  bool closed = false;  // the relay is driving the mount
  int64_t time_us = 0;
};

struct GuidePulse {
  uint16_t mask = 0;
  uint8_t code = 0;  // as it closed
  int64_t closed_us = 0;
  std::optional<int64_t> opened_us;  // none while the pulse runs
};

class GuideRelays {
 public:
  void install(SimDevice& device);

  std::vector<RelaySwitch> switches() const;
  // The switches paired by mask: each closing with the next opening of the same mask.
  std::vector<GuidePulse> pulses() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RelaySwitch> switches_;
};

}  // namespace zv::sim
