/*
 * Answers a device's sensor write requests and keeps the resulting register values together with a
 * log in order of arrival. Each handler checks the request, updates the values and the log under
 * one lock, and calls the listener after releasing it. The byte map and the word map are always
 * updated together, so value() and word() describe the same last write. The getters that return
 * lists hand out copies, which later writes do not change.
 */
#include "sim/sensor_register_file.h"

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {

namespace {
constexpr uint8_t kSensorWrite = 0xB8;
constexpr uint8_t kSensorBurst = 0xBA;
constexpr size_t kBurstHeader = 2;  // chip select, first register
// Chip selects 0 up to this one take a request of two bytes as one 16-bit register.
constexpr uint16_t kLastWideChip = 1;
}

void SensorRegisterFile::install(SimDevice& device, Listener listener) {
  // The handler captures this object, so the register file must stay alive as long as the device
  // can still pass requests to it.
  device.on_request(kSensorWrite, [this, listener = std::move(listener)](const usb::ControlSetup& s,
                                                                          std::span<uint8_t> data) {
    // An empty request has to be refused before data[0] is read below.
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    SensorWrite w{s.value, s.index, data[0], platform::now_us(), data[0], false};
    if (data.size() == 2 && s.value <= kLastWideChip) {
      // 34 12 becomes the word 0x1234, while value keeps the low byte 0x34.
      w.word = static_cast<uint16_t>(data[0] | data[1] << 8);
      w.wide = true;
    }
    {
      std::lock_guard lock(mutex_);
      regs_[key(w.chip, w.reg)] = w.value;
      words_[key(w.chip, w.reg)] = w.word;
      writes_.push_back(w);
    }
    // The lock is released by now. A listener may call value() or quantity(), which take the same
    // non-recursive mutex and would otherwise deadlock.
    if (listener) listener(w);
    return ControlAnswer::ok(data.size());
  });
}

void SensorRegisterFile::install_bursts(SimDevice& device, Listener listener) {
  device.on_request(kSensorBurst, [this, listener = std::move(listener)](const usb::ControlSetup& s,
                                                                          std::span<uint8_t> data) {
    // Needs the two header bytes and at least one value.
    if (s.is_in() || data.size() <= kBurstHeader) return ControlAnswer::stall();
    SensorBurst b{s.value, s.index, data[0], data[1], {data.begin() + kBurstHeader, data.end()}};
    std::vector<SensorWrite> applied;
    const int64_t now = platform::now_us();
    for (size_t i = 0; i < b.values.size(); ++i) {
      // Values go to consecutive registers: a first register of 0x10 with three values fills 0x10,
      // 0x11 and 0x12.
      const auto reg = static_cast<uint16_t>(b.first + i);
      applied.push_back({b.chip, reg, b.values[i], now, b.values[i], false, true});
    }
    {
      // The whole burst is stored under one lock, so the log keeps its writes together, and the
      // first listener call already sees the last register.
      std::lock_guard lock(mutex_);
      for (const SensorWrite& w : applied) {
        regs_[key(w.chip, w.reg)] = w.value;
        words_[key(w.chip, w.reg)] = w.word;
        writes_.push_back(w);
      }
      bursts_.push_back(std::move(b));
    }
    if (listener)
      for (const SensorWrite& w : applied) listener(w);
    return ControlAnswer::ok(data.size());
  });
}

void SensorRegisterFile::preset(uint16_t chip, uint16_t reg, uint8_t value) {
  std::lock_guard lock(mutex_);
  regs_[key(chip, reg)] = value;
  words_[key(chip, reg)] = value;
}

void SensorRegisterFile::preset(uint16_t chip, std::initializer_list<uint16_t> regs, uint32_t value) {
  for (uint16_t r : regs) {
    // Lowest byte first, the counterpart of quantity(): 3378, or 0x0D32, over two registers stores
    // 0x32 and then 0x0D.
    preset(chip, r, static_cast<uint8_t>(value & 0xFF));
    value >>= 8;
  }
}

uint8_t SensorRegisterFile::value(uint16_t chip, uint16_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = regs_.find(key(chip, reg));
  // A register that was written with 0 and one never written look the same to the caller.
  return it == regs_.end() ? 0 : it->second;
}

uint16_t SensorRegisterFile::word(uint16_t chip, uint16_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = words_.find(key(chip, reg));
  return it == words_.end() ? 0 : it->second;
}

// Bytes 0x32 and 0x0D combine to 0x0D32, which is 3378. The result holds 32 bits, so the list may
// name at most four registers.
uint32_t SensorRegisterFile::quantity(uint16_t chip, std::initializer_list<uint16_t> regs) const {
  uint32_t v = 0;
  unsigned shift = 0;
  for (uint16_t r : regs) {
    v |= uint32_t{value(chip, r)} << shift;
    shift += 8;
  }
  return v;
}

std::vector<SensorWrite> SensorRegisterFile::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

size_t SensorRegisterFile::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_.size();
}

std::vector<SensorBurst> SensorRegisterFile::bursts() const {
  std::lock_guard lock(mutex_);
  return bursts_;
}

std::vector<SensorWrite> SensorRegisterFile::writes_of(uint16_t chip, uint16_t reg) const {
  std::lock_guard lock(mutex_);
  std::vector<SensorWrite> out;
  for (const SensorWrite& w : writes_)
    if (w.chip == chip && w.reg == reg) out.push_back(w);
  return out;
}

}  // namespace zv::sim
