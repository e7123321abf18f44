// The registers of the image sensor behind a USB3 camera's FPGA. The host writes them with
// vendor request 0xB8 OUT: wValue = the chip select or register page, wIndex = the register
// address (8 or 16 bits), one data byte = the value; a wider value goes low byte first, one
// register per byte. On chip selects 0 and 1 a request of two data bytes writes one 16-bit
// register, low byte first; any value is taken. The file keeps every register by (chip,
// address) and the ordered log of the writes with their library-clock times.
//
// Sensors behind the sequencing FPGA also take bursts, request 0xBA OUT: the data block is
// [chip select, first register, values...], one value for the first register and each
// following one; the burst's wValue and wIndex are kept with it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

namespace zv::sim {

class SimDevice;

struct SensorWrite {
  uint16_t chip = 0;  // wValue: chip select or page
  uint16_t reg = 0;
  uint8_t value = 0;    // the low byte of a 16-bit register
  int64_t time_us = 0;  // library clock
  uint16_t word = 0;    // the whole value: the byte, or both bytes of a 16-bit register
  bool wide = false;    // a 16-bit register written with two data bytes
  bool burst = false;   // one byte of a 0xBA burst
};

struct SensorBurst {
  uint16_t value = 0, index = 0;  // of the request
  uint16_t chip = 0, first = 0;   // from the data block
  std::vector<uint8_t> values;
};

class SensorRegisterFile {
 public:
  // Called after each write, outside the file's lock.
  using Listener = std::function<void(const SensorWrite& write)>;

  void install(SimDevice& device, Listener listener);
  // Request 0xBA as well; the listener hears each register of a burst.
  void install_bursts(SimDevice& device, Listener listener);

  // A power-up value: not a write, not logged.
  void preset(uint16_t chip, uint16_t reg, uint8_t value);
  void preset(uint16_t chip, std::initializer_list<uint16_t> regs, uint32_t value);

  uint8_t value(uint16_t chip, uint16_t reg) const;  // never written: 0
  uint16_t word(uint16_t chip, uint16_t reg) const;  // a 16-bit register; never written: 0
  // A quantity spread over several registers, the first one least significant.
  uint32_t quantity(uint16_t chip, std::initializer_list<uint16_t> regs) const;
  std::vector<SensorWrite> writes() const;
  std::vector<SensorWrite> writes_of(uint16_t chip, uint16_t reg) const;
  size_t write_count() const;
  std::vector<SensorBurst> bursts() const;

 private:
  static uint32_t key(uint16_t chip, uint16_t reg) { return uint32_t{chip} << 16 | reg; }

  mutable std::mutex mutex_;
  std::map<uint32_t, uint8_t> regs_;
  std::map<uint32_t, uint16_t> words_;
  std::vector<SensorWrite> writes_;
  std::vector<SensorBurst> bursts_;
};

}  // namespace zv::sim
