// SASSAFRASBASE: the base of the SASSAFRAS cameras (a 9600 x 6422 sensor read with 34 trim rows
// above the image and 24 overscan columns at its left edge). Every setting goes as a low-level
// command packet. A single frame is exposed into the camera's DDR memory at full width, with the
// long-exposure timer beside it, and the region is cut on the host; only the row window is
// programmed (LowLevelA2). Live frames stream through the record's port at 8 bits. Never made
// alone: SASSAFRASC and SASSAFRASM (sassafras_models.cpp) give the gain mapping, the white
// balance and the capabilities. Settings and geometry are in sassafrasbase.cpp; exposures and
// frames in sassafrasbase_frames.cpp.
#pragma once

#include <cstdint>

#include "cameras/lowlevel/exposure_timer_thread.h"
#include "cameras/lowlevel/sassafras_gain.h"
#include "cameras/lowlevel/sassafras_geometry.h"
#include "cameras/usb3/kitecoolbase.h"

class SASSAFRASBASE : public KITECOOLBASE {
 public:
  // The timer ends before the members it writes through go.
  ~SASSAFRASBASE() override;

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  // CAM_BAYERPATTERN answers the pattern, 0 on the monochrome model.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // 8 or 16; anything else changes nothing (and is not refused).
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  // The DDR switch: flag 0 for 0.0, else 0xFF. ddrvalue is not written.
  int32_t SetDDR(uint64_t handle, double value) override;

  // Gain, offset, USB traffic, then the DDR switch (ddrvalue in stream mode, on in single-frame
  // mode); the switch's result.
  int32_t ReapplyParams(uint64_t handle);
  bool exposure_thread_running();

  const zv::lowlevel::RowWindowRules& rows() const { return rows_; }

 protected:
  SASSAFRASBASE(const zv::ModelProfile& profile, const zv::lowlevel::GainTable& gain);

  zv::lowlevel::WhiteBalance white_balance() const { return {camred2green, camgreen, camblue2green}; }
  // The white-balance setters of the colour model: store, then send the gain again.
  int32_t set_white_balance(uint64_t handle, std::atomic<double>& slot, double value);

 private:
  // The long-exposure timer runs in this slot of the camera's threads.
  static constexpr size_t kTimerSlot = 0;

  // The frame out of the DDR memory into `raw` (frame pipeline read hook).
  static int32_t read_ddr_frame(ZORBASE& camera, uint64_t handle, std::span<uint8_t> raw);
  void start_timer(uint64_t handle);
  // The output size and the region of a row window (nothing sent).
  void store_window(const zv::lowlevel::RowWindow& window);

  const zv::lowlevel::RowWindowRules& rows_ = zv::lowlevel::kSassafrasRows;
  const zv::lowlevel::GainTable gain_;
};
