// The cameras whose FPGA sequences the sensor (ACACIA, MIMOSA, HEMLOCK, BAOBAB, WALNUT): the
// USB3 FPGA with its DDR memory in front of a sensor on chip select 129 (ACACIA) or 2 (the others).
//
//   0xB8 / 0xBA       sensor registers, one at a time or in bursts [chip, first, values...]
//   0xD1              a 16-byte low-level command (recorded decoded), or one byte (recorded apart)
//   FPGA 2            16-bit samples (14 significant bits, right-aligned, on chip select 2)
//   FPGA 11           the readout clock, per model: the frame period is VMAX x HMAX clocks
//   FPGA 22-25/26-29  VMAX, HMAX
//   FPGA 45-48        the window: 45/46 the lines, 47/48 the width in 8-pixel units (high bytes
//                     first); ACACIA writes none, its frame is 4968 wide and its sensor's crop
//                     count (13/14, low first) + 32 lines high
//   sensor crop       the first line the sensor reads (low first): 11/12 on ACACIA, 16/17 on
//                     HEMLOCK, 8/9 on the others
//   FPGA 54, 56/57    long exposure, sleep frames (high byte first)
//   FPGA 160-199      the replay list: stored, not interpreted
//   FPGA 30, 36, 35   DDR on and single mode: a capture start writes the image head and one frame
//                     into the DDR after (sleep frames + 1) frame periods of a long exposure, one
//                     frame period otherwise; a capture the host never reads stays until
//                     ResetFPGA (1 = 1 then 0) empties the DDR
//   otherwise         live: frames of the window streamed while the capture runs (no 0xD0)
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/camera_model.h"
#include "sim/protocol_decode.h"
#include "sim/sensor_register_file.h"
#include "sim/usb3_camera_model.h"

namespace zv::sim {

enum class SequencedSensor : uint8_t { Acacia, Mimosa, Hemlock, Baobab, Walnut };

struct PllClock {
  uint8_t code = 0;
  double clock_us = 0;
};

// A frame of fixed width whose height is the sensor's crop count plus some lines.
struct CropGeometry {
  uint32_t width = 0;
  uint16_t count_low = 0, count_high = 0;  // sensor registers
  uint32_t extra_lines = 0;
};

struct SequencedModelRow {
  std::string_view name;
  uint16_t chip = 2;
  // FPGA_PLL codes and their clocks; the first also stands for a code the model does not know.
  std::array<PllClock, 2> clocks{};
  // The window until the host writes one (ACACIA: the lines until it writes a crop).
  uint16_t power_up_units = 0;
  uint16_t power_up_lines = 0;
  std::array<uint16_t, 2> first_line = {8, 9};  // sensor registers, low first
  std::optional<CropGeometry> crop_geometry = std::nullopt;
  uint8_t wide_sample_bits = 14;
};

const SequencedModelRow& sequenced_model_row(SequencedSensor sensor);

struct SequencedState {
  uint32_t frame_width = 0, frame_height = 0;
  uint32_t vmax = 0, hmax = 0;
  uint8_t pll = 0;
  double clock_us = 0;
  double frame_period_us = 0;
  bool long_exposure = false;
  uint16_t sleep_frames = 0;
  uint16_t frames = 0;  // FPGA_FRAMES
  // How long after a single capture starts its frame is in the DDR.
  double capture_delay_us = 0;
};

class SequencedCamera : public CameraModel {
 public:
  static constexpr uint8_t kReplayFirst = 160;
  static constexpr size_t kReplayLength = 40;

  SequencedCamera(const SequencedModelRow& row, uint8_t bulk_in);
  void install(SimDevice& device) override;

  const SequencedModelRow& row() const { return row_; }
  Usb3CameraModel& usb3() { return usb3_; }
  SensorRegisterFile& sensor() { return sensor_; }
  SequencedState state() const;
  std::array<uint8_t, kReplayLength> replay_list() const;
  std::vector<LowLevelCommand> low_level_commands() const;
  std::vector<uint8_t> one_byte_d1() const;  // the byte of each 1-byte 0xD1, in order

 private:
  void update();
  void capture(DdrMemory& ddr);

  const SequencedModelRow& row_;
  Usb3CameraModel usb3_;
  SensorRegisterFile sensor_;

  mutable std::mutex mutex_;
  std::vector<LowLevelCommand> low_level_;
  std::vector<uint8_t> one_byte_d1_;
};

}  // namespace zv::sim
