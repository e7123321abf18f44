// The USB2 CMOS camera as its firmware answers (one model for the family's cameras):
//
//   0xBB / 0xB7  the image sensor's 16-bit registers behind the I2C bridge (word_register_file.h)
//   0xB3 [100]   starts the continuous stream; the camera then sends frame after frame
//   0xCD         the sample depth: 0 = 8-bit samples, 1 = 12-bit samples sent as two bytes,
//                [v >> 4, v & 0x0F]
//   0xC1         the firmware exposure timer: four bytes [0, m >> 16, m >> 8, m], m in ms (0: off)
//                (Usb2Exposure: what it adds to the sensor's integration)
//   0xC0         the ST4 guide port: wValue the line pair, wIndex the line (0 releases it)
//   0xC8, 0xC9   the readout speed byte (cameras use one or the other)
//   bulk in      each frame is the sensor window's samples, then AA 11 CC EE and the
//                temperature byte as the tail of the frame's last (short) transfer
//
// The sensor window has one of two register layouts (Usb2WindowLayout):
//  - register 9: first row 0x01, first column 0x02, height = register 0x03 + 1, width =
//    register 0x04 + 1; sample (x, y) is the pattern of sensor pixel (0x02 + x, 0x01 + y);
//  - AR type: first row 0x3002, first column 0x3004, last row 0x3006, last column 0x3008 (width =
//    0x3008 - 0x3004 + 1, height = 0x3006 - 0x3002 + 1); the array's first pixel has address o in
//    both directions (array_offset), so sample (x, y) is the pattern of sensor pixel
//    (0x3004 - o + x, 0x3002 - o + y). A window reaching past the array is cut to it. These
//    sensors also take a sequencer program: 0x3088 = 0x8000 opens a load at word 0 and each write
//    to 0x3086 stores the next word.
// So a window shows where it was cut (sample8 / sample12 below). A 12-bit sample is the 16-bit
// pattern's high bits, pattern16 >> 4; an 8-bit one is (c + 3r + c*r + 29n) & 0xFF of sensor
// pixel (c, r) in frame n, whose product term makes the differences within a frame depend on the
// place, as a real sensor's pixels do. Some sensors have dark columns that read a fixed dark
// level whatever the pattern. A window or depth change takes effect from the next frame; where
// the camera exposes a frame while it sends the one before (overlap_exposures), from the frame
// after the one exposing at the change.
//
// Each frame takes its exposure: the camera sends a frame every exposure, or every frame
// interval (what a full frame takes on the bus) where that is longer.
//
//   auto device = sim::make_usb2_camera("EGRET");  // identity, EEPROM and model; not plugged
//   device->plug();
//   auto& camera = static_cast<sim::Usb2CmosModel&>(*device->model());
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/camera_model.h"
#include "sim/cooler_wheel_status.h"
#include "sim/exposing_stream.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "sim/word_register_file.h"

namespace zv::sim {

// Columns [first, last] of the sensor that are shielded from light.
struct DarkColumns {
  uint32_t first = 0;
  uint32_t last = 0;
};

enum class Usb2WindowLayout : uint8_t { Register9, ArType };

// The exposure a frame takes, from what the camera was told. The sensor integrates whole rows
// (the integration register), and MARTIN_C's sensor pixel periods beyond them on a second
// register; a row lasts its clocks at the pixel clock: on the register-9 sensors the window's
// columns, the horizontal blanking (0x05, at least `least_blanking`) and `row_overhead` clocks, on
// the AR type the line length (0x300C). The firmware timer (0xC1) then holds the frame its
// milliseconds more, or, on the firmware that times the whole exposure, until they have passed.
struct Usb2Exposure {
  uint16_t integration_register = 0x09;
  uint16_t fine_register = 0;  // 0: none
  uint32_t least_blanking = 0;
  uint32_t row_overhead = 0;
  bool timer_times_whole_exposure = false;
  // The pixel clock in MHz for the speed byte (0xC8 or 0xC9) and the sample depth.
  double (*pixel_clock_mhz)(uint8_t speed, unsigned sample_bits) = nullptr;
};

struct Usb2SensorProfile {
  // Power-up register values (register, value): a fresh sensor answers these.
  std::span<const std::pair<uint16_t, uint16_t>> power_up = {};
  std::span<const DarkColumns> dark_columns = {};
  uint8_t dark_level = 16;  // 8-bit value of a dark sample (12-bit: dark_level << 4)
  uint8_t bulk_in = 0x82;
  double frame_interval_ms = 10;  // the bus's time for a full frame; 0: as fast as the host reads
  Usb2Exposure exposure = {};
  int8_t temperature = 25;        // the end block's fifth byte
  Usb2WindowLayout layout = Usb2WindowLayout::Register9;
  // AR type: the register address of the array's first column and row, and the array's size.
  uint16_t array_offset = 0;
  uint32_t array_columns = 0, array_rows = 0;
  uint16_t product = 0x0921;  // the vendor-kit product (its stream series frames the stream)
  // The cooled cameras' 64-byte interrupt status block on 0x81, firmware cooler messages on 0x01
  // and 0xD0 wheel orders (cooler_wheel_status.h, the part shared with the CCD model).
  bool cooler_and_wheel = false;
};

// A sensor window as the registers give it.
struct Usb2Window {
  uint32_t column = 0, row = 0, width = 0, height = 0;
  bool operator==(const Usb2Window&) const = default;
};

struct TimerRequest {  // 0xC1
  uint32_t ms = 0;
  int64_t time_us = 0;
};
struct GuideRequest {  // 0xC0
  uint16_t value = 0, index = 0;
  std::vector<uint8_t> data;
  int64_t time_us = 0;
};
struct SpeedByte {  // 0xC8 or 0xC9
  uint8_t value = 0;
  int64_t time_us = 0;
  uint8_t request = 0xC8;
};

class Usb2CmosModel : public CameraModel {
 public:
  // Registers whose meaning the model uses.
  static constexpr uint16_t kRegFirstRow = 0x01;
  static constexpr uint16_t kRegFirstColumn = 0x02;
  static constexpr uint16_t kRegRowsMinus1 = 0x03;
  static constexpr uint16_t kRegColumnsMinus1 = 0x04;
  static constexpr uint16_t kArFirstRow = 0x3002;
  static constexpr uint16_t kArFirstColumn = 0x3004;
  static constexpr uint16_t kArLastRow = 0x3006;
  static constexpr uint16_t kArLastColumn = 0x3008;
  static constexpr uint16_t kArSequencerAddress = 0x3088;
  static constexpr uint16_t kArSequencerData = 0x3086;
  static constexpr uint16_t kRegBlanking = 0x05;
  static constexpr uint16_t kArLineLength = 0x300C;
  static constexpr uint16_t kArPllMultiplier = 0x3030;
  static constexpr double kArPllReference = 42.0;

  explicit Usb2CmosModel(Usb2SensorProfile profile);
  void install(SimDevice& device) override;

  // Sensor registers.
  uint16_t register_value(uint16_t reg) const { return registers_.value(reg); }
  std::vector<WordWrite> register_writes() const { return registers_.writes(); }
  std::vector<WordWrite> register_writes_of(uint16_t reg) const { return registers_.writes_of(reg); }
  // Reads of `reg` through 0xB7 answer `value` whatever it holds (nullopt: the register again).
  void answer_reads(uint16_t reg, std::optional<uint16_t> value) { registers_.answer_reads(reg, value); }
  // The words of the last sequencer load (0x3088 = 0x8000, then 0x3086 writes), and the loads begun.
  std::vector<uint16_t> sequencer_program() const;
  unsigned sequencer_loads() const;

  // What the other requests left.
  std::vector<TimerRequest> timer_requests() const;
  std::vector<GuideRequest> guide_requests() const;
  // 0xC8 and 0xC9 in the order they came.
  std::vector<SpeedByte> speed_bytes() const;
  uint8_t depth_byte() const;  // 0xCD as last sent (0 at power-up)
  unsigned sample_bits() const { return depth_byte() != 0 ? 12 : 8; }
  Usb2Window window() const;   // as the registers give it now
  bool streaming() const;      // 0xB3 [100] seen

  // The stream: frames whose last byte was read, and the number the next frame will carry.
  uint64_t frames_sent() const { return stream_->frames_sent(); }
  uint64_t next_frame_number() const { return stream_->next_frame_number(); }
  StreamEngine& stream() { return *stream_; }
  // A test's own frame pacing in place of the one the camera's settings give (0: as fast as the
  // host reads).
  void set_frame_interval_ms(double ms);
  // The exposure a frame takes now, in microseconds, as the camera's settings give it.
  double exposure_us() const;
  // Whether the camera exposes its next frame while it sends one, as it streams once started, so
  // that a frame is always on its way when the settings change (off: each frame is exposed as it
  // begins to be sent).
  void overlap_exposures(bool overlap) { exposing_->set_overlap(overlap); }
  void set_temperature(int8_t celsius);
  // The status block's part of a cooled camera; null for the others.
  CoolerWheelStatus* cooler_wheel() { return cooler_wheel_.get(); }

  // The sample of sensor pixel (column, row) in frame `frame`, at 8 bits and at 12 bits (the
  // 12-bit value itself, right-aligned).
  uint8_t sample8(uint32_t column, uint32_t row, uint64_t frame) const;
  uint16_t sample12(uint32_t column, uint32_t row, uint64_t frame) const;
  bool dark(uint32_t column) const;

 private:
  bool is_window_register(uint16_t reg) const;
  double exposure_us_locked() const;
  double row_us_locked() const;
  // The stream's pace after a change of what the exposure follows.
  void apply_pace();
  void record_sequencer(const WordWrite& write);
  void apply_format();
  FrameFormat format_locked() const;
  // The dark columns of a frame, from the frame's own format.
  std::vector<ImagePatch> dark_patches(const FrameFormat& format) const;

  const Usb2SensorProfile profile_;
  WordRegisterFile registers_;
  std::shared_ptr<StreamEngine> stream_;
  const std::shared_ptr<ExposingStream> exposing_;  // the bulk-in source, over stream_
  const std::unique_ptr<CoolerWheelStatus> cooler_wheel_;

  mutable std::mutex mutex_;
  uint8_t depth_byte_ = 0;
  bool streaming_ = false;
  std::vector<TimerRequest> timers_;
  uint32_t timer_ms_ = 0;
  uint8_t speed_ = 0;  // the speed byte as last sent
  std::optional<double> paced_ms_;  // a test's own pacing
  std::vector<GuideRequest> guides_;
  std::vector<SpeedByte> speeds_;
  bool sequencer_open_ = false;
  unsigned sequencer_loads_ = 0;
  std::vector<uint16_t> sequencer_;
};

// The family's cameras by model name: "WREN", "SISKIN_C", "SISKIN_M", "FINCH_C", "EGRET",
// "MARTIN_C", "LARK_M", "LARK_C", "POLARWISP", "TERNDAMSONS_M", "TERNDAMSONS_C", "TERNDAMSONF_M".
struct Usb2CameraIdentity {
  std::string_view model;
  int camera_type;
  uint8_t series, colour;  // the block at EEPROM address 16 (the serial's first bytes)
  uint32_t width, height;  // the image the camera delivers at full frame
  bool bayer;
  uint16_t product = 0x0921;
};
std::span<const Usb2CameraIdentity> usb2_camera_identities();
const Usb2CameraIdentity* usb2_camera_identity(std::string_view model);  // null: unknown

// The device of that model (its vendor-kit product, series block, serial, firmware date and
// model), not yet plugged; null for an unknown name.
std::shared_ptr<SimDevice> make_usb2_camera(std::string_view model);

}  // namespace zv::sim
