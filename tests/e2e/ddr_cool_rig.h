// A DDR-cooled camera of one model (CATALPAM, CATALPAC, TERNELDERF, FICUSC, KAURIM, KAURIC),
// found by a scan of its simulated camera and opened and initialised through the exports, with
// the frames its FPGA streams and those it writes into its DDR memory, and what the wire carried
// since a mark: FPGA register writes (0xB9) and the last byte each sensor register got.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/stream_sensor_rig.h"
#include "sdk/device_table.h"
#include "sim/ddr_memory.h"

namespace zv::test {

// What a model's camera gives: its image, and where the image starts in the sensor's frame.
struct DdrCoolModel {
  const char* model;
  uint32_t width, height;  // the image
  uint32_t region_y;       // the image's first line in the sensor's frame, in both modes
  bool single_from_ddr;    // single frames from the DDR (CATALPA), else from the stream
};
void PrintTo(const DdrCoolModel& model, std::ostream* os);
std::span<const DdrCoolModel> ddr_cool_models();
const DdrCoolModel& ddr_cool_model(const std::string& name);

class DdrCoolRig : public StreamSensorRig {
 protected:
  using Write = std::pair<uint16_t, uint16_t>;  // register (wIndex), value (wValue)

  // As StreamSensorRig::Open, for a DDR-cooled model only.
  void Open(const std::string& model, bool super_speed = true, bool init = true);

  sim::DdrMemory& ddr() const { return sensor().usb3().ddr(); }
  // Whether the delivered frame is the region (x, y, w, h) of one of the frames the camera wrote
  // into its DDR memory, binned by `bin`: the sensor's current frame, no end marker in it.
  bool IsRegionOfADdrFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1) const;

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
