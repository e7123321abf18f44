// The DOGWOOD cameras: a 5544 x 3684 sensor (chip 0x81 on request 0xB8) behind the USB3 FPGA,
// which either streams the live window or, in single mode, writes the exposed frame into its
// DDR memory.
//
//   sensor 0          the host's sensor switch (1/0 pulse, 16 at the start of a long exposure, 0
//                     at its end): logged with the times
//   sensor 4-7        bit mode; 69 offset
//   sensor 9, 10      the analogue gain code (11 bits, low byte first; 17 is 0): the codes of
//                     0, 1, ... 54 dB climb ever more slowly towards 2048, and a code between
//                     two of them gives the gain in between
//   sensor 11-16      shr, svr, spl, low byte first;  111/112 winpv, 113/114 wincut
//   FPGA 2            16-bit samples;  11 the readout clock (1: 0.02 us, 2: 0.04 us)
//   FPGA 22-25/26-29  VMAX, HMAX: the frame period and, with shr, the exposure
//                     (VMAX - shr) x HMAX x clock
//   FPGA 30, 36       DDR on and single mode: a capture start (35 = 1) then gives at once the
//                     part of the frame under way (at least 21000 level units of 1024 bytes),
//                     and after the exposure the image head and each 5640 x 3710 frame of the
//                     capture; a ResetFPGA (1 = 1 then 0) empties what is held and the capture
//                     goes on
//   otherwise         live: 5640 x (h + 18) frames streamed while the capture runs (no 0xD0),
//                     h = 3692 - 2 x wincut unless the test states h (an odd h does not survive
//                     the halving), read from sensor line winpv on
//
// Optionally the sensor sees a scene (bayer_scene.h) in place of the test pattern, its light
// following the exposure and the gain programmed, against a reference setting.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/camera_model.h"
#include "sim/sensor_register_file.h"
#include "sim/usb3_camera_model.h"

namespace zv::sim {

struct DogwoodProfile {
  uint32_t ddr_unit = 1024;         // bytes per level unit
  uint32_t frames_per_capture = 1;  // DDR frames behind the head of a single capture
  uint8_t bulk_in = 0x81;
};

// A scene whose light is as given at the reference exposure and gain.
struct DogwoodScene {
  BayerScene scene;
  SensorSetting reference = {.exposure_us = 20000, .gain_db = 0};
};

struct DogwoodState {
  uint16_t winpv = 0, wincut = 0;
  uint32_t window_lines = 0;  // h of the live frame
  uint32_t frame_width = 0, frame_height = 0;  // the live frame
  uint8_t sample_bits = 8;
  uint32_t vmax = 0, hmax = 0, shr = 0;
  double clock_us = 0;
  double exposure_us = 0;
  uint16_t gain_code = 0;
  double gain_db = 0;
};

class DogwoodModel : public CameraModel {
 public:
  static constexpr uint16_t kSensorChip = 0x81;
  static constexpr uint32_t kFrameWidth = 5640;
  static constexpr uint32_t kSingleFrameHeight = 3710;
  static constexpr uint32_t kPartLevelUnits = 21000;  // of 1024 bytes

  explicit DogwoodModel(DogwoodProfile profile = {});
  void install(SimDevice& device) override;

  Usb3CameraModel& usb3() { return usb3_; }
  SensorRegisterFile& sensor() { return sensor_; }
  DogwoodState state() const;
  std::vector<SensorWrite> register0_writes() const { return sensor_.writes_of(kSensorChip, 0); }

  // The live window's lines, for the wincut that they give.
  void state_window_lines(uint32_t lines);
  // The scene from the next frame on; none: the test pattern.
  void set_scene(std::optional<DogwoodScene> scene);

 private:
  void update();
  void capture(DdrMemory& ddr);

  const DogwoodProfile profile_;
  Usb3CameraModel usb3_;
  SensorRegisterFile sensor_;

  mutable std::mutex mutex_;
  std::optional<uint32_t> stated_lines_;
  std::optional<DogwoodScene> scene_;
  DogwoodState state_;
};

}  // namespace zv::sim
