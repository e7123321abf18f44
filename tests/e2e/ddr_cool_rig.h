// A DDR-cooled camera opened through the exports over its simulated camera, with what the wire
// carried since a mark: FPGA register writes (0xB9) and the last byte each sensor register got.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "stream_sensor_rig.h"

namespace zv::test {

class DdrCoolRig : public StreamSensorRig {
 protected:
  using Write = std::pair<uint16_t, uint16_t>;  // register (wIndex), value (wValue)

  size_t Mark() const { return device_->trace().entries().size(); }
  std::vector<sim::TraceEntry> Since(size_t mark, uint8_t request) const {
    std::vector<sim::TraceEntry> out;
    const std::vector<sim::TraceEntry> all = device_->trace().entries();
    for (size_t i = mark; i < all.size(); ++i)
      if (all[i].is_request(request)) out.push_back(all[i]);
    return out;
  }
  std::vector<Write> FpgaSince(size_t mark) const {
    std::vector<Write> out;
    for (const sim::TraceEntry& e : Since(mark, 0xB9)) out.emplace_back(e.setup.index, e.setup.value);
    return out;
  }
  // The registers' last values since the mark, most significant first; empty when one was not
  // written.
  std::optional<uint32_t> Fpga(size_t mark, std::initializer_list<uint16_t> regs) const {
    const std::vector<Write> writes = FpgaSince(mark);
    uint32_t value = 0;
    for (uint16_t reg : regs) {
      std::optional<uint16_t> last;
      for (const Write& w : writes)
        if (w.first == reg) last = w.second;
      if (!last) return std::nullopt;
      value = value << 8 | (*last & 0xFF);
    }
    return value;
  }
  // The last byte of each sensor register since the mark, low register first, and the wValue of
  // the last write.
  struct SensorValue {
    uint32_t value = 0;
    uint16_t select = 0;
  };
  std::optional<SensorValue> Sensor(size_t mark, uint16_t first, uint8_t bytes) const {
    const std::vector<sim::TraceEntry> writes = Since(mark, 0xB8);
    SensorValue out;
    for (uint8_t i = 0; i < bytes; ++i) {
      const sim::TraceEntry* last = nullptr;
      for (const sim::TraceEntry& e : writes)
        if (e.setup.index == first + i && !e.data.empty()) last = &e;
      if (last == nullptr) return std::nullopt;
      out.value |= uint32_t{last->data[0]} << (8 * i);
      out.select = last->setup.value;
    }
    return out;
  }
  ZORBASE& Camera() const { return *cydev[0].camera; }
};

}  // namespace zv::test
