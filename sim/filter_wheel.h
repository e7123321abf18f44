// A filter wheel behind a USB3 camera. Vendor request 0xC1 OUT carries an order, one character
// (move to that slot) or a three-letter question; 0xC3 IN answers the last question:
//
//   "NOW"  1 byte: the current slot character
//   "VRS"  8 bytes: the first '2' when a wheel is connected ('0' when not)
//   "MXP"  1 byte: the slot count as a digit character
//
// Without a wheel a move changes nothing and the other answers are zeros.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zv::sim {

class SimDevice;

struct WheelSetup {
  bool present = true;
  uint8_t slots = 7;
  char position = '1';
};

class FilterWheel {
 public:
  explicit FilterWheel(WheelSetup setup = {}) : setup_(setup) {}

  void install(SimDevice& device);
  void set_setup(const WheelSetup& setup);

  char position() const;
  std::vector<std::string> orders() const;  // every 0xC1 as it came

 private:
  std::vector<uint8_t> answer(size_t length) const;

  mutable std::mutex mutex_;
  WheelSetup setup_;
  std::string question_;
  std::vector<std::string> orders_;
};

}  // namespace zv::sim
