// The sensor registers behind the FPGA of the USB3 cameras: request 0xB8, wValue = the register
// page or chip select, wIndex = the register address (8 or 16 bits), one data byte. A quantity
// wider than a byte goes low byte first, one register per byte, each its own request through the
// camera's ZORCAM transfers (so each holds iolock; a whole quantity does not). Sensors with
// 16-bit registers take one request of two data bytes a register, low byte first.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "transport/zorcam.h"

namespace zv {

struct SensorWrite {
  uint16_t select = 0;  // wValue: page or chip select
  uint16_t address = 0;
  uint8_t value = 0;
  constexpr bool operator==(const SensorWrite&) const = default;
};

// One 16-bit register and its value, as the start-up lists of a sensor hold them.
struct SensorWordWrite {
  uint16_t address = 0;
  uint16_t value = 0;
  constexpr bool operator==(const SensorWordWrite&) const = default;
};

// A quantity over `bytes` consecutive registers from `address`, low byte first; the top register
// takes only the bits of `top_mask` (the sensor ignores or rejects the others).
struct SensorField {
  uint16_t select = 0;
  uint16_t address = 0;
  uint8_t bytes = 1;  // 1..4
  uint8_t top_mask = 0xFF;
};

// A short ordered list of writes, kept on the stack so that it can be built at compile time.
class SensorWrites {
 public:
  static constexpr size_t kCapacity = 24;

  constexpr SensorWrites() = default;
  constexpr SensorWrites(std::initializer_list<SensorWrite> writes) {
    for (const SensorWrite& w : writes) add(w);
  }

  constexpr void add(SensorWrite write) {
    assert(count_ < kCapacity);
    if (count_ < kCapacity) items_[count_++] = write;
  }
  constexpr void add(const SensorField& field, uint32_t value) {
    for (uint8_t i = 0; i < field.bytes; ++i) {
      const uint8_t mask = i + 1 == field.bytes ? field.top_mask : 0xFF;
      add({field.select, static_cast<uint16_t>(field.address + i), static_cast<uint8_t>((value >> (8 * i)) & mask)});
    }
  }
  constexpr void add(const SensorWrites& more) {
    for (const SensorWrite& w : more) add(w);
  }

  constexpr size_t size() const { return count_; }
  constexpr bool empty() const { return count_ == 0; }
  constexpr const SensorWrite& operator[](size_t i) const { return items_[i]; }
  constexpr const SensorWrite* begin() const { return items_.data(); }
  constexpr const SensorWrite* end() const { return items_.data() + count_; }
  constexpr bool operator==(const SensorWrites& other) const {
    if (count_ != other.count_) return false;
    for (size_t i = 0; i < count_; ++i)
      if (!(items_[i] == other.items_[i])) return false;
    return true;
  }

 private:
  std::array<SensorWrite, kCapacity> items_{};
  size_t count_ = 0;
};

constexpr SensorWrites split(const SensorField& field, uint32_t value) {
  SensorWrites writes;
  writes.add(field, value);
  return writes;
}

class SensorRegisterBus {
 public:
  explicit SensorRegisterBus(ZORCAM& camera) : camera_(camera) {}

  // Each returns 0, or the first failed request's result; the writes after a failure still go
  // out, as the sensor would otherwise keep half a quantity.
  int32_t write(uint64_t handle, SensorWrite write);
  int32_t write(uint64_t handle, const SensorField& field, uint32_t value);
  int32_t write(uint64_t handle, const SensorWrites& writes);
  // A 16-bit register: one request, data [low, high].
  int32_t write_word(uint64_t handle, uint16_t select, SensorWordWrite write);
  // A list of 16-bit registers in its order, one request each.
  int32_t write_words(uint64_t handle, uint16_t select, std::span<const SensorWordWrite> list);
  // Consecutive 8-bit registers from `first` in one request (wValue the chip, data [chip, first,
  // values...]). Nothing goes out for no values, or for more than one request can carry
  // (ZORVEX_ERROR).
  int32_t write_burst(uint64_t handle, uint8_t chip, uint8_t first, std::span<const uint8_t> values);
  static constexpr size_t kMaxBurstValues = 0xFFFF - 2;

  // The address of the last register written, 0 before any: some firmware takes it as the wIndex
  // of the control requests that follow a run of sensor writes.
  uint16_t last_address() const { return last_address_.load(std::memory_order_relaxed); }
  void forget_last_address() { last_address_.store(0, std::memory_order_relaxed); }

 private:
  ZORCAM& camera_;
  std::atomic<uint16_t> last_address_{0};
};

}  // namespace zv
