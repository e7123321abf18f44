// The 16-bit registers of the image sensor behind a USB2 camera's I2C bridge. The host writes
// one with vendor request 0xBB OUT (wValue 0, wIndex = the register, two data bytes: the value,
// most significant first) and reads one with 0xB7 IN (wIndex = the register; two bytes back,
// most significant first). A fresh sensor answers its power-up values; the file keeps the
// ordered log of the writes with their library-clock times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zv::sim {

class SimDevice;

struct WordWrite {
  uint16_t reg = 0;
  uint16_t value = 0;
  int64_t time_us = 0;  // library clock
};

class WordRegisterFile {
 public:
  // Called after each write, outside the file's lock.
  using Listener = std::function<void(const WordWrite& write)>;

  void install(SimDevice& device, Listener listener);

  // Power-up values: not writes, not logged.
  void preset(std::span<const std::pair<uint16_t, uint16_t>> values);

  uint16_t value(uint16_t reg) const;  // never written and no power-up value: 0
  // A sensor whose read-back of `reg` answers `value` whatever the register holds (a stuck or
  // broken read path); nullopt answers the register again. Writes are kept as ever.
  void answer_reads(uint16_t reg, std::optional<uint16_t> value);
  std::vector<WordWrite> writes() const;
  std::vector<WordWrite> writes_of(uint16_t reg) const;

 private:
  mutable std::mutex mutex_;
  std::map<uint16_t, uint16_t> regs_;
  std::map<uint16_t, uint16_t> read_answers_;
  std::vector<WordWrite> writes_;
};

}  // namespace zv::sim
