// A register-9 USB2 camera end to end: its simulated camera plugged, found by the library's scan,
// opened and initialised through the exports, and the expected images computed from the sensor's
// pattern (never from the library's pixel code).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cameras/usb2/wrenbase.h"
#include "sim/sim_device.h"
#include "sim/usb2_cmos_model.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

// Where output pixel (0, 0) of a window at (0, 0) lies on each sensor: the first active column
// and row the camera's window registers count from.
struct SensorOrigin {
  uint32_t column = 0, row = 0;
};
SensorOrigin usb2_sensor_origin(const std::string& model);

// A delivered frame and its report.
struct Usb2Frame {
  static constexpr uint32_t kUnset = 0xDEADBEEF;
  uint32_t result = kUnset;
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  std::vector<uint8_t> bytes;  // GetZORVEXMemLength bytes, the image first
  size_t image_bytes() const { return size_t{w} * h * channels * (bpp > 8 ? 2 : 1); }
  // The reported image fits the buffer and every byte past it keeps the buffer's fill.
  bool nothing_past_image() const {
    return image_bytes() <= bytes.size() && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(image_bytes()),
                                                        bytes.end(), [](uint8_t b) { return b == kFill; });
  }
  static constexpr uint8_t kFill = 0xA5;
};

class Usb2Camera : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's camera, scans, opens and initialises it; the library clock runs at
  // `scale` (the simulated frames come on it too).
  void Open(const std::string& model, double scale = 5);
  WRENBASE& camera() const;
  sim::Usb2CmosModel& model() const;

  // ExpZORVEXSingleFrame then GetZORVEXSingleFrame into a buffer of GetZORVEXMemLength bytes;
  // `after_begin`, where given, runs between the two.
  Usb2Frame Single(const std::function<void()>& after_begin = {});
  // GetZORVEXLiveFrame, retried until a frame comes (bounded).
  Usb2Frame Live();

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
  std::string name_;
};

// The frame number n (mod 256) whose 8-bit pattern gives `value` at sensor pixel (column, row).
std::optional<uint64_t> frame_of8(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint8_t value);
// Samples of the sensor region (column, row, w x h) of frame n: 8-bit; 12-bit delivered
// left-aligned little-endian; 8-bit widened to 16 (the sample the high byte, the low byte 0).
std::vector<uint8_t> region8(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint32_t w, uint32_t h,
                             uint64_t frame);
std::vector<uint8_t> region12_left(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint32_t w,
                                   uint32_t h, uint64_t frame);
std::vector<uint8_t> widened(const std::vector<uint8_t>& samples8);

}  // namespace zv::test
