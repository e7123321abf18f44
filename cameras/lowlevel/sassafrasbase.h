// SASSAFRASBASE: the base of the SASSAFRAS cameras (a 9600 x 6422 sensor read with 34 trim rows
// above the image and 24 overscan columns at its left edge), the row-window layer over the
// low-level-command layer. A single frame is read at full width with the trim rows and the region
// is cut on the host; only the rows are programmed (LowLevelA2). Gain goes as the eight words of
// LowLevelA4_Ex by read mode and white balance, and a long exposure runs the timer that switches
// the sensor's dark current. Never made alone: SASSAFRASC and SASSAFRASM (sassafras_models.cpp)
// give the gain layout, the white balance and the capabilities. Settings and geometry are in
// sassafrasbase.cpp; the exposure with its timer and the single frame in sassafrasbase_frames.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "cameras/lowlevel/exposure_timer_thread.h"
#include "cameras/lowlevel/lowlevel_base.h"
#include "cameras/lowlevel/sassafras_gain.h"
#include "cameras/lowlevel/sassafras_geometry.h"

class SASSAFRASBASE : public zv::LowLevelBase {
 public:
  // The timer ends before the members it writes through go.
  ~SASSAFRASBASE() override;

  // One LowLevelA4_Ex by the read mode (and the white balance of the colour model).
  int32_t SetChipGain(uint64_t handle, double gain) override;
  // 8 or 16; anything else changes nothing and is not refused.
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  // CAM_BAYERPATTERN answers the pattern, 0 on the monochrome model.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  // A6, then the long-exposure timer unless one runs.
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  bool exposure_thread_running();
  const zv::lowlevel::RowWindowRules& rows() const { return rows_; }

 protected:
  SASSAFRASBASE(const zv::LowLevelProfile& profile, const zv::lowlevel::GainTable& gain);

  // Single-frame mode: FPGA 98 = 0 and the 5 s exposure the camera starts with.
  int32_t init_extras(uint64_t handle) override;
  // The white-balance setters of the colour model: store, then send the gain again.
  int32_t set_white_balance(uint64_t handle, std::atomic<double>& slot, double value);

 private:
  // The long-exposure timer runs in this slot of the camera's threads.
  static constexpr size_t kTimerSlot = 0;

  void start_timer(uint64_t handle);

  const zv::lowlevel::RowWindowRules& rows_ = zv::lowlevel::kSassafrasRows;
  const zv::lowlevel::GainTable gain_;
  zv::lowlevel::RowWindow window_{};  // the one stored last
};
