// A camera of the FPGA-sequenced models (ACACIAC, MIMOSAC under its two types, HEMLOCKC, BAOBABC,
// WALNUTC), found by
// a scan of its simulated camera and opened and initialised through the exports, with what its
// FPGA wrote into the DDR memory and what it streams. The expected images come from the
// simulator's pattern and the documented cut of the region, never from the library's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "camera/zorbase.h"
#include "e2e/stream_sensor_rig.h"
#include "sdk/device_table.h"
#include "sim/ddr_memory.h"
#include "sim/sequenced_camera.h"
#include "support/log_capture.h"

namespace zv::test {

// One type of the family: how the scan knows it and the images it gives.
struct SequencedModel {
  const char* model;       // the simulated camera's identity (the id's prefix before '-')
  const char* class_name;  // the class the factory makes for it
  uint32_t camera_type;
  uint16_t product_id;
  uint8_t series, colour;  // the EEPROM's series block
  // A single frame of the whole sensor, and the line of the frame the FPGA wrote into the DDR it
  // starts at (the sensor's crop starts at the window's first line; some read lines before it).
  uint32_t single_width, single_height, single_top;
  // Where a stream window's (0, 0) lies in the streamed frame (the sensor's margins).
  uint32_t stream_left, stream_top;
};
void PrintTo(const SequencedModel& model, std::ostream* os);
std::span<const SequencedModel> sequenced_models();
const SequencedModel& sequenced_model(const std::string& name);

class SequencedApiRig : public StreamSensorRig {
 protected:
  sim::SequencedCamera& camera() const { return static_cast<sim::SequencedCamera&>(*device_->model()); }
  sim::DdrMemory& ddr() const { return camera().usb3().ddr(); }
  ZORBASE& library_camera() const { return *cydev[0].camera; }

  // Whether the delivered frame is, byte for byte, the region (x, y, w, h) of the frame the last
  // capture wrote into the DDR memory (16-bit samples, little-endian after the library's swap).
  ::testing::AssertionResult IsRegionOfTheDdrFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
  // The same for one of the recently streamed frames, which start at `origin` on the sensor.
  bool IsRegionOfALiveFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1,
                            FrameOrigin origin = {}) const;
  // The pattern's n of the frame the last capture wrote into the DDR memory.
  uint64_t LastDdrFrame() const;
  // The region of the DDR frame as the library holds it at 16 bits, little-endian.
  std::vector<uint8_t> DdrRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
};

// The captured lines that contain `text`.
size_t CountLines(const LogCapture& log, const std::string& text);

// memcmp first; on a difference, the first offset that differs and both bytes there.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& want, const uint8_t* got);

}  // namespace zv::test
