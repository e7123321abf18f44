// A filter wheel behind a USB3 camera. Vendor request 0xC1 OUT carries an order, one character
// (move to that slot) or a three-letter question; 0xC3 IN answers the last question:
//
//   "NOW"  1 byte: the current slot character
//   "VRS"  8 bytes: the first '2' when a wheel is connected ('0' when not)
//   "MXP"  1 byte: the slot count as a digit character
//
// Without a wheel a move changes nothing and the other answers are zeros. A wheel may travel: it
// then moves one slot toward the ordered one after each "NOW" answer, or never arrives at all.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zv::sim {

class SimDevice;

enum class WheelTravel : uint8_t {
  Instant,      // "NOW" answers the ordered slot at once
  SlotPerPoll,  // "NOW" answers the slot passed, then the wheel moves one slot on
  Never,        // the wheel stays where it is
};

struct WheelSetup {
  bool present = true;
  uint8_t slots = 7;
  char position = '1';
  WheelTravel travel = WheelTravel::Instant;
};

class FilterWheel {
 public:
  explicit FilterWheel(WheelSetup setup = {}) : setup_(setup) {}

  void install(SimDevice& device);
  void set_setup(const WheelSetup& setup);

  char position() const;
  std::vector<std::string> orders() const;  // every 0xC1 as it came

 private:
  std::vector<uint8_t> answer(size_t length);

  mutable std::mutex mutex_;
  WheelSetup setup_;
  std::string question_;
  char target_ = 0;  // the slot a travelling wheel is heading for
  std::vector<std::string> orders_;
};

}  // namespace zv::sim
