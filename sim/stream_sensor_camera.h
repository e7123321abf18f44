// A USB3 camera whose FPGA streams what its image sensor reads out: the USB3 camera's parts
// (FPGA bank, DDR, cooler, filter wheel, guide relays, the stream and its 0xD0 switch) plus the
// sensor's register file and the requests of the stream sensor cameras:
//
//   0xB8  sensor register write (sensor_register_file.h); the decoder of the sensor
//         (stream_sensor_decoders.h) turns the registers into the frame size and the exposure,
//         and the stream follows: frames of the programmed size, one per sensor frame period
//   0xD1  [1] 16-bit samples, [0] 8-bit (KAURI instead: FPGA register 2 and sensor 0x3005 both 1)
//   0xC8  readout clock: [1] normal, [0] the slow clock of KAURI
//   0xF0  the 8-byte long-exposure block;  0xF1 AMPV: [1] amplifier off during the exposure
//
// The DDR-cooled variant (CATALPA, FICUS, KAURI) puts the FPGA in charge of the timing
// (cooled_sensor_spec in stream_sensor_decoders.h) and differs from the stream camera in that
//
//   - the exposure is the FPGA's VMAX and HMAX with the sensor's shs at the FPGA_PLL clock
//   - a sensor register is taken whatever wValue it comes with (FICUS's AMPV byte, KAURI's 1)
//   - 0xD1 sets the sample width on all three; CATALPA's 16-bit samples carry 14 bits
//   - no 0xD0: the stream runs while the capture does with single mode (36) 0; with single
//     mode 1 and the DDR on (30) a capture start fills the DDR, after the exposure, with the
//     FPGA_FRAMES (37/38) count of frames, each head ending a big packet, the level in
//     2048-byte units
//
//   auto device = SimDevice::create(spec);
//   device->set_model(std::make_unique<StreamSensorCamera>(StreamSensor::Carob, Usb3ModelProfile{}));
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "sim/camera_model.h"
#include "sim/sensor_register_file.h"
#include "sim/stream_sensor_decoders.h"
#include "sim/usb3_camera_model.h"

namespace zv::sim {

// What the camera makes of what it was sent.
struct StreamSensorState {
  SensorDecode sensor;  // window, frame size, timing
  uint8_t sample_bits = 8;
  double exposure_us = 0;
  std::optional<uint8_t> clock_select;  // last 0xC8 byte
  std::optional<uint8_t> ampv;          // last 0xF1 byte
  std::optional<LongExposureBlock> long_exposure;  // last 0xF0 block
};

class StreamSensorCamera : public CameraModel {
 public:
  enum class Variant : uint8_t { Stream, DdrCooled };

  // `base` gives the bulk-in endpoint and the accessories; frame size and bits come from the sensor.
  StreamSensorCamera(StreamSensor sensor, Usb3ModelProfile base = {}, Variant variant = Variant::Stream);
  void install(SimDevice& device) override;

  const StreamSensorSpec& spec() const { return spec_; }
  bool cooled() const { return cooled_ != nullptr; }
  Usb3CameraModel& usb3() { return usb3_; }
  SensorRegisterFile& sensor() { return sensor_; }
  StreamSensorState state() const;
  std::vector<SensorWrite> sensor_writes() const { return sensor_.writes(); }
  std::vector<LongExposureBlock> long_exposure_blocks() const;  // every 0xF0, in order

 private:
  // Decodes the registers again and brings the stream in line.
  void update();
  uint8_t sample_bits_locked() const;
  SensorDecode decode_locked() const;
  ControlAnswer record_long_exposure(const usb::ControlSetup& setup, std::span<uint8_t> data);

  const StreamSensorSpec& spec_;
  const CooledSensorSpec* cooled_;  // null: the stream camera
  Usb3CameraModel usb3_;
  SensorRegisterFile sensor_;

  mutable std::mutex mutex_;
  bool wide_transfer_ = false;  // 0xD1 [1]
  StreamSensorState state_;
  std::vector<LongExposureBlock> blocks_;
};

}  // namespace zv::sim
