// KITEDOGWOODBASE: the base of the DOGWOOD cameras (a 5544 x 3684 sensor, chip 0x81 behind the
// USB3 FPGA). Its setters only store wanted values; UpdateParameters sends what differs from the
// value last sent, in a fixed order, from the setters of gain, offset and bits, the exposure
// starts and every live frame. Single frames are exposed into the camera's DDR memory, with a
// timer thread that switches the sensor during long exposures; live frames stream through the
// record's port. Settings and UpdateParameters are in kitedogwoodbase.cpp; exposures, the timer
// and frames in kitedogwoodbase_frames.cpp; the two models in kitedogwoodbase_models.cpp.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "camera/ddr_reader.h"
#include "camera/sensor_register_bus.h"
#include "camera/shadowed_value.h"
#include "cameras/usb3/kitecoolbase.h"

namespace zv {
// DOGWOOD's two reads: the base's in 1024-byte units, the models' two frames a capture.
inline constexpr DdrReadOptions kDdrKiteDogwoodBase{1, 1, 1, 1024, false, DdrLevelFormat::Bytes3};
inline constexpr DdrReadOptions kDdrDogwood{2, 1, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class KITEDOGWOODBASE : public KITECOOLBASE {
 public:
  // The exposure timer ends while the members it uses are still here.
  ~KITEDOGWOODBASE() override;
  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  void UpdateParameters(uint64_t handle) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  double GetDDR(uint64_t handle) override;

  // Sensor register write: 0xB8, wValue 0x81, one byte (the value's low byte).
  int32_t WriteCMOSReg(uint64_t handle, uint16_t reg, uint16_t value);
  void ResetParameters();
  // The long-exposure timer and its starter. The starter starts it unless this camera's timer
  // runs (one per camera, however quickly exposures follow); false when none was started.
  void ThreadCountExposureTime(uint64_t handle, double time_us, const zv::StopToken& stop);
  bool ThreadCountExposureTimeStart(uint64_t handle);
  bool exposure_thread_running();

  // ---- wanted values and their shadows (the value last sent) ----
  zv::Shadowed<double> pllratio;
  zv::Shadowed<uint16_t> winpv, wincut;
  uint8_t oldddr = 0xFF;  // the low byte of ddrvalue last sent
  uint32_t hmax_ref = 0, vmax_ref = 0;
  zv::Shadowed<uint32_t> vmax, hmax, ddrframesize;
  zv::Shadowed<uint32_t> fpgareg41, shr, svr, spl;
  double oldgain = 4294967295.0;
  int32_t oldoffset = -1;
  zv::Shadowed<uint8_t> singlemode;
  zv::Shadowed<uint32_t> ampvstart, ampvend;
  zv::Shadowed<uint8_t> ampvon;

 protected:
  KITEDOGWOODBASE(const zv::ModelProfile& profile, const SingleRead& single_read);

  // The single-exposure start without its wait for the first part of the frame (DOGWOOD), or
  // with it.
  int32_t begin_single(uint64_t handle, bool discard_first_part);

  zv::SensorRegisterBus sensor{*this};

 private:
  // A long exposure's timer runs in this slot of the camera's threads.
  static constexpr size_t kTimerSlot = 0;

  void send_geometry(uint64_t handle);
  void pulse_sensor(uint64_t handle, uint32_t sleep_ms);
  void discard_first_part(uint64_t handle);
  // Live frames with automatic exposure; single frames out of the DDR memory, no lookup table.
  static const zv::FramePipelines kFramePipelines;
  void empty_queue();
};
