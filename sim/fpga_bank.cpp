/*
 * Takes register writes from a vendor request, updating the current values and the log under one
 * lock so that the two agree.
 */
#include "sim/fpga_bank.h"

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {

void FpgaBank::install(SimDevice& device, SideEffect side_effect) {
  device.on_request(0xB9, [this, side_effect = std::move(side_effect)](const usb::ControlSetup& s,
                                                                         std::span<uint8_t> data) {
    // A register number above 0xFF is refused, as the cast below would turn 0x123 into register
    // 0x23.
    if (s.is_in() || s.index > 0xFF) return ControlAnswer::stall();
    const auto reg = static_cast<uint8_t>(s.index);
    const auto value = static_cast<uint8_t>(s.value);
    const uint8_t before = write(reg, value);
    // write() has released the lock on return, so the side effect may read the bank.
    if (side_effect) side_effect(reg, before, value);
    return ControlAnswer::ok(data.size());
  });
}

uint8_t FpgaBank::write(uint8_t reg, uint8_t value) {
  std::lock_guard lock(mutex_);
  const uint8_t before = regs_[reg];
  regs_[reg] = value;
  writes_.push_back({reg, value, platform::now_us()});
  return before;
}

uint8_t FpgaBank::value(uint8_t reg) const {
  std::lock_guard lock(mutex_);
  return regs_[reg];
}

uint32_t FpgaBank::quantity(std::initializer_list<uint8_t> regs) const {
  std::lock_guard lock(mutex_);
  uint32_t v = 0;
  // Registers holding 0x12 and 0x34 give 0x1234; beyond four registers the first ones are shifted
  // out.
  for (uint8_t r : regs) v = (v << 8) | regs_[r];
  return v;
}

std::vector<FpgaWrite> FpgaBank::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace zv::sim
