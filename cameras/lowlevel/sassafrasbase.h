// SASSAFRASBASE: the base of the SASSAFRAS-pattern cameras (a sensor read with trim rows above and
// below the image and overscan columns at its left edge), the row-window layer over the
// low-level-command layer. A single frame is read at full width with the trim rows and the region
// is cut on the host; only the rows are programmed (LowLevelA2). Gain goes as the eight words of
// LowLevelA4_Ex by read mode and white balance, and a long exposure runs the timer that switches
// the sensor's dark current. Never made alone: each model (sassafras_models.cpp) passes its
// LowLevelProfile, its gain table and a SassafrasModel with what else it differs in. Settings and
// geometry are in sassafrasbase.cpp; the exposure with its timer and the single frame in
// sassafrasbase_frames.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/ddr_reader.h"
#include "cameras/lowlevel/exposure_timer_thread.h"
#include "cameras/lowlevel/lowlevel_base.h"
#include "cameras/lowlevel/sassafras_gain.h"
#include "cameras/lowlevel/sassafras_geometry.h"

namespace zv {
// The single frame's DDR read of SASSAFRASBASE and its kin IRONWOODC, PAPAYA, MAGNOLIA, NEEMC: the
// level in 4-byte units.
inline constexpr DdrReadOptions kDdrSassafras{1, 1, 0, 2048, true, DdrLevelFormat::Units32};
}  // namespace zv

namespace zv::lowlevel {

// What single-frame InitChipRegs sends after the mode, between its two 200 ms pauses.
struct SassafrasInit {
  bool fpga98_off = false;          // FPGA 98 = 0 before the first pause
  bool five_second_exposure = false;  // the exposure InitChipRegs leaves, after the first pause
};

enum class SassafrasBins : uint8_t {
  AreasFromRules,  // the bins by capability, the areas recomputed from the rules every time
  BinsOnly,        // KITEBASE's: the bins set, the areas left as constructed
};

enum class SassafrasWhiteBalance : uint8_t {
  None,            // the setters do nothing and succeed
  ResendGain,      // stored, then the gain sent again (it carries the colour scaling)
  ResendExposure,  // stored, then the exposure sent again; its result is the setter's
};

// What a SASSAFRAS-pattern model differs in beside its LowLevelProfile and gain table.
struct SassafrasModel {
  const RowWindowRules& rows;
  const ExposureTimerRow& timer;
  const char* log_class = "SASSAFRASBASE";  // the class field of the geometry log lines
  SassafrasInit init{};
  SassafrasBins bins = SassafrasBins::AreasFromRules;
  SassafrasWhiteBalance white_balance = SassafrasWhiteBalance::ResendGain;
  bool bayer_refused = false;  // CAM_BAYERPATTERN answers -1 rather than the pattern
};

}  // namespace zv::lowlevel

class SASSAFRASBASE : public zv::LowLevelBase {
 public:
  // The timer ends before the members it writes through go.
  ~SASSAFRASBASE() override;

  // One LowLevelA4_Ex by the read mode (and the white balance of the colour models).
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  // CAM_BAYERPATTERN answers the pattern (0 on the monochrome models), or -1 where the model says.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  // A6, then the long-exposure timer unless one runs.
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  bool exposure_thread_running();
  const zv::lowlevel::RowWindowRules& rows() const { return model_.rows; }

 protected:
  SASSAFRASBASE(const zv::LowLevelProfile& profile, const zv::lowlevel::GainTable& gain,
                const zv::lowlevel::SassafrasModel& model);

  // Single-frame mode: the model's start-up requests between two pauses.
  int32_t init_extras(uint64_t handle) override;
  // 8 or 16; anything else changes nothing and is not refused.
  int32_t set_depth(uint64_t handle, uint32_t bits) override;

 private:
  // The long-exposure timer runs in this slot of the camera's threads.
  static constexpr size_t kTimerSlot = 0;

  void start_timer(uint64_t handle);
  int32_t set_white_balance(uint64_t handle, std::atomic<double>& slot, double value);
  void set_areas(const zv::lowlevel::BinAreas& areas);

  const zv::lowlevel::SassafrasModel& model_;
  const zv::lowlevel::GainTable gain_;
  zv::lowlevel::RowWindow window_{};  // the one stored last
};
