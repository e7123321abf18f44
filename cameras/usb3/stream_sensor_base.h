// The stream-sensor cameras: an image sensor behind the FPGA streams every frame, and the
// library programs the sensor's exposure timing, readout window, gain, offset and depth through
// request 0xB8. One engine does it for the five sensors over their constant profiles
// (stream_sensor_timing.h); each sensor base is a thin class naming its profile. The same engine
// programs the DDR-buffering cooled sensors (kiteddrcoolbase_sensors.h). Four bases send
// every setting at once; KITEKAURIBASE keeps wanted values with their shadows and sends what
// changed from UpdateParameters, which also restarts the reader for a new output format.
#pragma once

#include <cstdint>
#include <mutex>

#include "camera/said_once.h"
#include "camera/sensor_register_bus.h"
#include "camera/shadowed_value.h"
#include "cameras/usb3/kitecoolbase.h"
#include "cameras/usb3/kiteddrcoolbase.h"
#include "cameras/usb3/stream_sensor_timing.h"

// The cooled stream bases' own timing members (the DDR-buffering base declares its own set).
class StreamSensorCoolBase : public KITECOOLBASE {
 public:
  double pllratio = 0.0;  // readout clock period, microseconds
  uint32_t hmax_ref = 0;  // shortest line, clocks
  uint32_t vmax_ref = 0;  // shortest frame, lines

 protected:
  using KITECOOLBASE::KITECOOLBASE;
};

// The engine over the base that holds pllratio, hmax_ref and vmax_ref: StreamSensorCoolBase for
// the stream bases, KITEDDRCOOLBASE for the DDR-buffering ones.
template <class Base>
class StreamSensorEngine : public Base {
 public:
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  // Refuses a bin-scaled request beyond the sensor and changes nothing then; an unchanged
  // request (bins, depth and stream mode included) programs nothing.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;

 protected:
  StreamSensorEngine(const zv::ModelProfile& model, const zv::stream_sensor::StreamSensorProfile& sensor,
                     const zv::FramePipelines& frames = zv::kStreamFramePipelines);

  const zv::stream_sensor::StreamSensorProfile& sensor() const { return sensor_; }
  // The exposure as the sensor would take it now.
  zv::stream_sensor::ExposureTiming timing() const;
  // Sends the programmed window, or stages it.
  virtual void program_window(uint64_t handle, const zv::stream_sensor::SensorWindow& window);
  // Sends the timing with its stream stop and start, or stages it.
  virtual void program_exposure(uint64_t handle, const zv::stream_sensor::ExposureTiming& timing);
  // cambits, chipoutputbits and outputdatabits for a requested depth; any but 16 is 8.
  void set_depth(uint32_t bits);
  // The request plans the window last applied (a stop or a start-up forgets it).
  bool repeats_last_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const;
  // A depth request in live view that asks for the depth in effect (KITEBASE::keeps_live_depth).
  bool keeps_live_depth_of(uint32_t bits) const;

  zv::SensorRegisterBus bus{*this};

 private:
  zv::stream_sensor::WindowRequest window_request(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const;
  // The refusal of a window, in the words of the test that refused it.
  void log_refusal(const zv::stream_sensor::WindowRequest& request) const;

  const zv::stream_sensor::StreamSensorProfile& sensor_;
  // That the exposure asked is shortened, said once for it (under the settings lock).
  zv::SaidOnce<double> shortened_said_;
};

extern template class StreamSensorEngine<StreamSensorCoolBase>;
extern template class StreamSensorEngine<KITEDDRCOOLBASE>;

class StreamSensorBase : public StreamSensorEngine<StreamSensorCoolBase> {
 public:
  // Only flagquit: the sensor keeps streaming, and the next single exposure restarts the reader.
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;

 protected:
  using StreamSensorEngine::StreamSensorEngine;
};

class KITECAROBBASE : public StreamSensorBase {
 protected:
  explicit KITECAROBBASE(const zv::ModelProfile& model);
};

class KITECATALPABASE : public StreamSensorBase {
 protected:
  explicit KITECATALPABASE(const zv::ModelProfile& model);
};

class KITEEBONYBASE : public StreamSensorBase {
 protected:
  explicit KITEEBONYBASE(const zv::ModelProfile& model);
};

class KITEFICUSBASE : public StreamSensorBase {
 protected:
  explicit KITEFICUSBASE(const zv::ModelProfile& model);
};

// The setters compute; UpdateParameters sends what changed, from the setters that feed it, the
// begin operations and every frame read while live. One re-entrant lock per camera covers the
// update and the setters, so a setter on the application's thread and a frame read on a
// callback worker never interleave the bytes of one value or restart the reader twice.
class KITEKAURIBASE : public StreamSensorBase {
 public:
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  void UpdateParameters(uint64_t handle) override;
  // Under the update lock, as the frame read brings the camera up to date and reads its geometry.
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  explicit KITEKAURIBASE(const zv::ModelProfile& model);

  void program_window(uint64_t handle, const zv::stream_sensor::SensorWindow& window) override;
  void program_exposure(uint64_t handle, const zv::stream_sensor::ExposureTiming& timing) override;

 private:
  int32_t set_level(uint64_t handle, const char* op, std::atomic<double>& setting, double value);
  void empty_queue();
  // Steps 1..10 of the update, each one line of the send order.
  void send_clock(uint64_t handle);
  void send_long_exposure(uint64_t handle);
  void send_ampv(uint64_t handle);
  void send_frame_timing(uint64_t handle);
  void send_gain(uint64_t handle);
  void send_offset(uint64_t handle);
  void send_window(uint64_t handle);
  void restart_output(uint64_t handle);
  void send_wrapped(uint64_t handle, const zv::SensorField& field, uint32_t value);

  zv::Shadowed<double> clock_{0.0};
  zv::Shadowed<uint32_t> vmax_{0}, hmax_{0};
  zv::Shadowed<int32_t> shs_{0};
  zv::Shadowed<double> gain_{0.0, 0.0};
  zv::Shadowed<uint32_t> offset_{0, 255};
  // No long-exposure block goes out before a long exposure.
  zv::Shadowed<uint32_t> longexpvmax_{0, 0}, longexpparam_{0, 0};
  zv::Shadowed<double> ampv_{0.0};
  zv::Shadowed<uint32_t> winph_{0}, winwh_{0}, winpv_{0}, winwv_{0};
  // The depth the gain was last sent for: its range switch carries the depth.
  zv::Shadowed<uint32_t> gain_bits_{0, 0};
};
