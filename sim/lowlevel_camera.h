// The low-level-command cameras (EPIDOTE, FLUORITE, GARNET, CALCITE, SALLOWPRO, KITEMOORM, OSAGE,
// and the row-window cameras SASSAFRASC, SASSAFRASM, OSAGEVALE, IRONWOODC, NEEMC, PAPAYA, MAGNOLIA,
// PINE and LAUREL) as their firmware answers, on the USB3 camera of usb3_camera_model.h:
//
//   0xD1 OUT   a 16-byte command (32 for the eight-word A4; KITEMOORM's 2 or 6 bytes): A0 mode (bit 0: single frames
//              buffered in the DDR at 16 bits, else live at 8 bits; SALLOWPRO's bit 1: the wide
//              HDR output; a capture FPGA 35 = 0 stopped runs again), A2 the row window (Y rows
//              from register row YSTART, which counts from the model's origin for the first image
//              row; PINE and LAUREL: live only), A3
//              the exposure (BE32 us), A6 starts a single exposure, A7 the depth (0: 8, 1: 16
//              bits; KITEMOORM: the depth is the last of A7 and FPGA 2, A0 leaves it); A1, A4, A5, A8,
//              A9 (the DDR switch flag) are recorded
//   0xB9       FPGA registers: 1 = 1 then 0 empties the DDR; 30 the DDR switch; 35 = 0 stops the
//              capture and resets the frame counter; 96 EPIDOTE's output width (0: 4096, 1 or
//              2: 2048); 142 SALLOWPRO's live stream on or off; 57 going 1 -> 0 while 98 is 1
//              starts OSAGE's single exposure; 39, 49, 63, 141 recorded
//   0xBD       the burst bank (wValue = value, wIndex = register), recorded
//   0xB8       sensor registers (wValue = chip, wIndex = register, one data byte), recorded
//              with their times (sensor_register_file.h)
//   0xBC IN    the DDR level: 3 bytes BE in 2048-byte units, or 4 bytes LE holding units x 64
//   0xC2, 0xCA the firmware date and the serial with the series block (colour byte)
//
// A single exposure (A6 in single-frame mode) fills the DDR an exposure later with filler, the
// ImageHead EE 11 DD 22 ending an 81920-byte packet, then the frame (lowlevel_frame.h), zeros to
// a whole 2048-byte unit; SALLOWPRO keeps 30 pieces of 2048 bytes beyond the level. Live frames
// stream in the series' framing (the image, then EE 11 DD 22) at the geometry the commands
// select, one every exposure (as fast as the host reads before any A3); an A3 that changes the
// exposure starts the frame under way afresh.
//
//   auto device = sim::make_lowlevel_camera("EPIDOTE");
//   device->plug();
//   auto& camera = static_cast<sim::LowLevelCamera&>(*device->model());
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/camera_model.h"
#include "sim/fpga_bank.h"
#include "sim/lowlevel_frame.h"
#include "sim/lowlevel_models.h"
#include "sim/protocol_decode.h"
#include "sim/sensor_register_file.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "sim/usb3_camera_model.h"

namespace zv::sim {

// How the DDR gives the next single frames.
struct LowLevelKnobs {
  bool head = true;                // false: the frame follows the filler without ImageHead
  uint32_t head_packet = 1;        // the head lies in this 81920-byte packet of the read (1-based)
  bool head_at_packet_end = true;  // false: it ends 2048 bytes before that packet's end
  uint32_t over_report_units = 0;  // the level says this many units more than is held
  std::optional<uint32_t> garbage_level = std::nullopt;  // every level read answers this
  uint32_t failed_packet = 0;      // this bulk transfer of the frame's read fails (1-based; 0: none)
  double fill_bytes_per_ms = 0;    // a slow fill (0: the frame is there at once)
  bool extra_pieces = true;        // the pieces the model holds beyond the level are there
  // The output of a camera that sends what the host set up without telling it (OSAGE): this size
  // (0: the model's whole output).
  uint32_t output_width = 0, output_height = 0;
  // The readout of a single frame stops this many rows short of the frame set up: the camera
  // buffers (and its level counts) only the rows it read.
  uint32_t missing_rows = 0;
};

struct ReceivedCommand {
  LowLevelCommand command;
  int64_t time_us = 0;  // library clock
};

struct BurstWrite {
  uint16_t reg = 0;
  uint16_t value = 0;
  int64_t time_us = 0;
};

struct LowLevelState {
  bool single_frame = false;  // A0 bit 0
  bool wide = true;           // the wide output: EPIDOTE's FPGA 96 = 0, SALLOWPRO's A0 bit 1
  unsigned bits = 8;          // by A0, then A7
  uint32_t exposure_us = 0;
  std::optional<uint16_t> window_rows, window_start;  // the last A2
  bool ddr_switch = false;    // the last A9 flag or FPGA 30 is not 0
  uint32_t exposures = 0;     // A6 in single-frame mode
  uint32_t frame_number = 0;  // of the last single frame
  uint8_t fpga57 = 0, fpga98 = 0;  // the exposure pulse registers of a model that starts on them
};

class LowLevelCamera : public CameraModel {
 public:
  static constexpr uint8_t kCommandRequest = 0xD1;
  static constexpr uint8_t kBurstRequest = 0xBD;
  static constexpr uint32_t kPacketBytes = 81920;
  static constexpr uint32_t kPieceBytes = 2048;

  explicit LowLevelCamera(const LowLevelModel& model, LowLevelKnobs knobs = {});
  void install(SimDevice& device) override;

  const LowLevelModel& model() const { return model_; }
  Usb3CameraModel& usb3() { return usb3_; }
  // The level's and the live output's at once, the rest from the next exposure.
  void set_knobs(const LowLevelKnobs& knobs);

  // What the camera received, in order.
  std::vector<ReceivedCommand> commands() const;
  std::vector<LowLevelCommand> commands_of(uint8_t opcode) const;
  std::vector<FpgaWrite> fpga_writes() const { return usb3_.fpga().writes(); }
  std::vector<BurstWrite> burst_writes() const;
  std::vector<SensorWrite> sensor_writes() const { return sensor_.writes(); }
  LowLevelState state() const;

  // The frame the next single exposure buffers, and the live frame, as the state now selects.
  FrameShape single_shape() const;
  FrameShape live_shape() const;
  // The sample at column x of sensor row `row` (lowlevel_frame.h) of frame `frame` at `bits`.
  uint16_t sensor_value(uint32_t x, uint32_t row, uint64_t frame, unsigned bits) const {
    return sensor_sample(model_, x, row, frame, bits);
  }
  // The number the live image of the stream's frame `stream_frame` carries (sensor_value's `frame`).
  uint64_t live_frame_number(uint64_t stream_frame) const;

 private:
  ControlAnswer on_command(std::span<const uint8_t> packet);
  void on_fpga_write(uint8_t reg, uint8_t value);
  void start_exposure();
  DdrLayout ddr_layout_locked() const;
  FrameShape shape_locked(bool live) const;
  ImageWriter live_image(uint64_t stream_frame);
  void apply_live();

  const LowLevelModel& model_;
  Usb3CameraModel usb3_;
  SensorRegisterFile sensor_;
  SimDevice* device_ = nullptr;

  mutable std::mutex mutex_;
  LowLevelKnobs knobs_;
  LowLevelState state_;
  std::vector<ReceivedCommand> commands_;
  std::vector<BurstWrite> burst_;
  uint32_t frame_counter_ = 0;  // frames since power-up or FPGA 35 = 0
  uint64_t live_base_ = 0;      // the stream's frame number at that reset
};

// The device of a model name with its model and identity, not yet plugged; null for a name that
// is not a low-level camera.
std::shared_ptr<SimDevice> make_lowlevel_camera(std::string_view model, LowLevelKnobs knobs = {});

}  // namespace zv::sim
