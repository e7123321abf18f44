// The FPGA register bank of a USB3 camera: 256 eight-bit registers written by vendor request
// 0xB9 OUT (wValue = the value, wIndex = the register; the data byte carries nothing, since the
// host sends it inconsistently), with an ordered log of the writes. The camera model reacts to
// the writes that have side effects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace zv::sim {

class SimDevice;

struct FpgaWrite {
  uint8_t reg = 0;
  uint8_t value = 0;
  int64_t time_us = 0;  // library clock
};

class FpgaBank {
 public:
  // Called after each write, outside the bank's lock, with the value the register held before.
  using SideEffect = std::function<void(uint8_t reg, uint8_t before, uint8_t value)>;

  void install(SimDevice& device, SideEffect side_effect);

  uint8_t value(uint8_t reg) const;
  // A quantity spread over several registers, the first one most significant.
  uint32_t quantity(std::initializer_list<uint8_t> regs) const;
  std::vector<FpgaWrite> writes() const;

 private:
  uint8_t write(uint8_t reg, uint8_t value);

  mutable std::mutex mutex_;
  std::array<uint8_t, 256> regs_{};
  std::vector<FpgaWrite> writes_;
};

}  // namespace zv::sim
