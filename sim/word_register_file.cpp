/*
 * Answers the host's register writes and reads from a map guarded by a mutex. Writes update the
 * map and append to a log; reads look first for an override set by answer_reads(), then for the
 * held value. The listener passed to install() hears of each write once it is stored.
 */
#include "sim/word_register_file.h"

#include <algorithm>

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {

namespace {
constexpr uint8_t kRegisterWrite = 0xBB;
constexpr uint8_t kRegisterRead = 0xB7;
constexpr size_t kValueBytes = 2;
}  // namespace

void WordRegisterFile::install(SimDevice& device, Listener listener) {
  device.on_request(kRegisterWrite, [this, listener = std::move(listener)](const usb::ControlSetup& s,
                                                                          std::span<uint8_t> data) {
    // The bridge takes exactly one register's value; anything shorter is not a write.
    if (s.is_in() || data.size() < kValueBytes) return ControlAnswer::stall();
    // The high byte comes first: 0x12, 0x34 is stored as 0x1234. Bytes after the second are
    // ignored, though the answer still acknowledges them.
    const WordWrite w{s.index, static_cast<uint16_t>(data[0] << 8 | data[1]), platform::now_us()};
    {
      std::lock_guard lock(mutex_);
      regs_[w.reg] = w.value;
      writes_.push_back(w);
    }
    // The lock is already released, so the listener can call value() or writes() without
    // deadlocking, and it finds the new value in place.
    if (listener) listener(w);
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kRegisterRead, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (!s.is_in()) return ControlAnswer::stall();
    uint16_t v = 0;
    {
      std::lock_guard lock(mutex_);
      const auto answer = read_answers_.find(s.index);
      const auto held = regs_.find(s.index);
      // An override affects only the host's reads: with 5 held and 9 set as the answer, the host
      // reads 9 while value() still returns 5.
      v = answer != read_answers_.end() ? answer->second : held != regs_.end() ? held->second : 0;
    }
    const uint8_t bytes[kValueBytes] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    // A one-byte read gets just the high byte, and a longer one gets two bytes.
    const size_t n = std::min(data.size(), kValueBytes);
    std::copy_n(bytes, n, data.begin());
    return ControlAnswer::ok(n);
  });
}

void WordRegisterFile::preset(std::span<const std::pair<uint16_t, uint16_t>> values) {
  std::lock_guard lock(mutex_);
  // Replaces a value already held, including one the host wrote; the listener is not called.
  for (const auto& [reg, value] : values) regs_[reg] = value;
}

uint16_t WordRegisterFile::value(uint16_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second;
}

void WordRegisterFile::answer_reads(uint16_t reg, std::optional<uint16_t> value) {
  std::lock_guard lock(mutex_);
  if (value.has_value())
    read_answers_[reg] = *value;
  else
    read_answers_.erase(reg);
}

std::vector<WordWrite> WordRegisterFile::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<WordWrite> WordRegisterFile::writes_of(uint16_t reg) const {
  std::lock_guard lock(mutex_);
  std::vector<WordWrite> out;
  std::copy_if(writes_.begin(), writes_.end(), std::back_inserter(out),
               [reg](const WordWrite& w) { return w.reg == reg; });
  return out;
}

}  // namespace zv::sim
