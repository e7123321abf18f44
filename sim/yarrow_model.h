// The YARROW cameras: a 4656 x 3522 sensor with 16-bit registers (request 0xB8 with two data
// bytes, low first, on chip select 0 or 1) behind the USB3 FPGA, which streams the frame the
// sensor reads out or, in single mode, writes it into its DDR memory.
//
//   sensor 280, 536   the lines read out (vlines); each frame is 4720 x vlines
//   sensor 476, 732   the first line read out
//   sensor 87         the shutter line
//   FPGA 2            16-bit samples;  11 the readout clock (0: 0.02 us, 1: 0.04 us)
//   FPGA 22-25/26-29  VMAX, HMAX: the frame period and, with the shutter line, the exposure
//                     (VMAX - shutter) x HMAX x clock
//   FPGA 30, 36       DDR on and single mode: a capture start (35 = 1) fills the DDR, an exposure
//                     later, with the frames of FPGA 37/38 (two for the host's single frames),
//                     each behind an image head that ends an 81920-byte packet; a ResetFPGA
//                     (1 = 1 then 0) empties it
//   otherwise         live: the frames streamed while the capture runs (no 0xD0)
//
// The registers the host uploads at start-up are taken whatever their values; the file counts
// the writes.
#pragma once

#include <cstdint>
#include <mutex>

#include "sim/camera_model.h"
#include "sim/sensor_register_file.h"
#include "sim/usb3_camera_model.h"

namespace zv::sim {

struct YarrowState {
  uint32_t vlines = 0;  // the frame's height
  uint8_t sample_bits = 8;
  uint32_t vmax = 0, hmax = 0, shutter = 0;
  double clock_us = 0;
  double exposure_us = 0;
};

class YarrowModel : public CameraModel {
 public:
  static constexpr uint16_t kSensorChip = 0;
  static constexpr uint32_t kFrameWidth = 4720;
  static constexpr uint32_t kPowerUpLines = 3556;  // the whole sensor

  explicit YarrowModel(uint8_t bulk_in = 0x81);
  void install(SimDevice& device) override;

  Usb3CameraModel& usb3() { return usb3_; }
  SensorRegisterFile& sensor() { return sensor_; }
  YarrowState state() const;

 private:
  void update();
  void capture(DdrMemory& ddr, uint32_t frames);

  Usb3CameraModel usb3_;
  SensorRegisterFile sensor_;

  mutable std::mutex mutex_;
  YarrowState state_;
};

}  // namespace zv::sim
