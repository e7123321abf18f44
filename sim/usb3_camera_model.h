// The USB3 CMOS camera as its firmware answers, composed of the parts the later families reuse:
//
//   0xB9       the FPGA register bank; its side effects: 1 = 1 then 0 empties the DDR, 2 = 16-bit
//              samples, 22..25 VMAX and 26..29 HMAX give the frame period, 30 buffers frames in
//              the DDR, 35 starts and stops the capture, 37/38 frames per DDR capture
//   0xD0       [1] starts the stream, [0] stops it (wValue and wIndex mean nothing)
//   bulk in    streamed frames: the image (16-bit samples most significant byte first), EE 11 DD 22
//              ending the frame's last transfer, the 4-byte lead-in for the products that send it;
//              with the DDR on, the DDR memory instead
//   0xBC       the DDR fill level
//   0xF2..0xF4 the firmware cooler;  0xC1/0xC3 the filter wheel;  0xC0 the guide relays
//   0xF5..0xF8 white balance: F7 red, F5 and F8 green, F6 blue, one byte each
//
// Optionally the image is a scene seen through a colour mosaic (bayer_scene.h) in place of the
// test pattern, its photosites scaled by the white-balance bytes as last sent (F7 red, F6 blue,
// F5 the greens beside red, F8 those beside blue; a byte never sent is the scene's unity).
// Optionally the first image bytes carry the frame number (big-endian), and a GPS unit writes its
// header and raw blocks over the start of each streamed frame. Firmware variants (the profile's
// flags) let a sensor model on top set the sample width, stream without 0xD0, keep the DDR for
// single mode (register 36) and keep a capture through the reset.
//
//   auto cam = SimDevice::create(Usb3CameraModel::device_spec(0x5301));
//   auto* model = new Usb3CameraModel({.width = 64, .height = 32});
//   cam->set_model(std::unique_ptr<CameraModel>(model));
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/bayer_scene.h"
#include "sim/camera_model.h"
#include "sim/ddr_memory.h"
#include "sim/faults.h"
#include "sim/filter_wheel.h"
#include "sim/firmware_cooler.h"
#include "sim/fpga_bank.h"
#include "sim/gps_unit.h"
#include "sim/guide_relays.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "sim/thermal_model.h"

namespace zv::sim {

struct Usb3ModelProfile {
  uint32_t width = 64;  // the frame the sensor sends
  uint32_t height = 32;
  uint8_t bits = 16;  // 8 or 16 until the FPGA's register 2 says otherwise
  uint8_t wide_sample_bits = 16;  // a 16-bit sample's significant bits, right-aligned: 16 or 14
  uint8_t bulk_in = 0x81;
  double frame_interval_ms = 0;  // until VMAX and HMAX are set; 0: as fast as the host reads
  double clock_us = 0.02;        // one readout clock: the frame period is VMAX x HMAX clocks
  bool frame_counter = false;    // the first 4 image bytes: the frame number, big-endian
  // Firmware variants.
  bool fpga_sets_bits = true;            // register 2 sets the sample width (else the sensor model does)
  bool streams_on_capture = false;       // no 0xD0: the stream runs whenever the capture does
  bool ddr_in_single_mode_only = false;  // the DDR takes the frames only while register 36 is 1
  bool reset_keeps_capture = false;      // register 1 empties the DDR; a capture under way goes on
  bool stream_at_power_up = false;       // streams without 0xD0 [1] (a generic camera's firmware)
  std::optional<GpsSetup> gps = std::nullopt;
  DdrLayout ddr = {};
  ThermalSpec thermal = {};
  WheelSetup wheel = {};
};

class Usb3CameraModel : public CameraModel {
 public:
  // A vendor-kit device of `product_id` with the one bulk-in endpoint of the USB3 cameras.
  static DeviceSpec device_spec(uint16_t product_id, bool super_speed = true);

  // How a capture start fills the DDR; by default `frames` frames of the stream's format.
  using DdrCapture = std::function<void(DdrMemory& ddr, uint32_t frames)>;

  explicit Usb3CameraModel(Usb3ModelProfile profile = {});
  void install(SimDevice& device) override;

  // A sensor model on top of this one sets these before install.
  void set_fpga_listener(FpgaBank::SideEffect listener);  // after the model's own side effects
  void set_ddr_capture(DdrCapture capture);
  // The image of each streamed frame, in place of the test pattern: the writer is asked for as the
  // frame begins and writes under the stream's lock (neither may call back into the stream).
  void set_image_writer(ImageWriterSource source);

  // Firmware that switches by its own commands rather than by FPGA registers: the DDR takes the
  // frames (single-frame mode) or not; the stream runs or not, as 0xD0 would say.
  void set_firmware_ddr(bool on);
  void set_streaming(bool on);
  // Firmware whose own set-up command starts the capture again after register 35 = 0 stopped it.
  void resume_capture();

  // Parts.
  FpgaBank& fpga() { return fpga_; }
  const FpgaBank& fpga() const { return fpga_; }
  DdrMemory& ddr() { return *ddr_; }
  StreamEngine& stream() { return *stream_; }
  FirmwareCooler& cooler() { return cooler_; }
  ThermalModel& thermal() { return thermal_; }
  FilterWheel& wheel() { return wheel_; }
  GuideRelays& guide() { return guide_; }
  GpsUnit& gps() { return gps_; }

  // The sensor's frame; from the next frame on.
  void set_geometry(uint32_t width, uint32_t height);
  // The sensor position of the frame's first pixel, where a sensor model reads a window of its
  // array; from the next frame on.
  void set_origin(uint32_t x, uint32_t y);
  void set_gps(bool on);
  void set_sample_bits(uint8_t bits);  // 8 or 16; from the next frame on
  void set_clock_us(double clock_us);  // the readout clock of the VMAX x HMAX frame period
  bool streaming() const;  // 0xD0 [1] seen last
  FrameFormat format() const;
  double frame_interval_ms() const;
  // White balance bytes as last sent, by request 0xF5..0xF8.
  std::optional<uint8_t> white_balance(uint8_t request) const;
  // The scene the sensor sees from the next frame on; none: the test pattern.
  void set_scene(std::optional<BayerScene> scene);

  // Faults of the frames to come, and of the bulk transfers.
  void send_wrong_length(uint64_t frames, int64_t image_bytes_delta);
  void send_without_marker(uint64_t frames);
  void fail_bulk_transfers(uint32_t skip, uint32_t count = 1);

 private:
  void on_fpga_write(uint8_t reg, uint8_t before, uint8_t value);
  // Brings the stream engine and the bulk endpoint in line with the state.
  void apply_stream();
  std::vector<ImagePatch> stamp(uint64_t frame) const;

  bool ddr_takes_frames_locked() const;
  std::vector<uint8_t> scene_image_locked() const;

  const Usb3ModelProfile profile_;
  SimDevice* device_ = nullptr;
  FpgaBank::SideEffect fpga_listener_;
  DdrCapture ddr_capture_;
  FpgaBank fpga_;
  ThermalModel thermal_;
  FirmwareCooler cooler_{thermal_};
  FilterWheel wheel_;
  GuideRelays guide_;
  GpsUnit gps_;
  std::shared_ptr<DdrMemory> ddr_;
  std::shared_ptr<StreamEngine> stream_;

  // Read by the stream's stamp, which runs under the engine's lock.
  std::atomic<uint32_t> width_, height_;
  std::atomic<uint32_t> origin_x_{0}, origin_y_{0};
  std::atomic<bool> gps_on_;
  std::atomic<double> clock_us_;

  mutable std::mutex mutex_;
  uint8_t bits_;
  bool stream_on_ = false;
  bool capture_stopped_ = false;  // the capture runs from power-up until 35 = 0; 35 = 1 or resume_capture restart it
  bool ddr_on_ = false;
  bool firmware_ddr_ = false;
  bool single_mode_ = false;
  bool engine_running_ = false;
  bool ddr_source_ = false;
  std::array<std::optional<uint8_t>, 4> white_balance_{};
  std::optional<BayerScene> scene_;
};

}  // namespace zv::sim
