// SkeletonCcd: the base of the CCD classes that do no USB input or output of their own. They take
// settings into the ZORBASE members, report a fixed geometry, apply their bin rows and a focus
// strip to the register block, and read no frame. The models (skeleton_models.cpp) differ only in
// the constants of a SkeletonProfile, apart from HELIODOLOMITE, whose own slots sit in
// heliodolomite.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "camera/zorbase.h"
#include "cameras/ccd/ccd_modes.h"
#include "cameras/ccd/ccd_profile.h"

namespace zv::ccd {

// What SetChipSpeed accepts.
enum class SkeletonSpeed : uint8_t {
  kUpToOne,  // the old CCD family's setter: 0 or 1, stored in usbspeed and the block's Speed
  kUpToTwo,  // 0..2, stored the same way
  kIgnored,  // answers 0 and stores nothing
};

// The cooler slots a class fills; the others keep ZORBASE's.
enum class SkeletonCooler : uint8_t {
  kNone,
  kPwmStub,            // SetChipCoolPWM ends the regulation and answers -1
  kPwmAndTargetStubs,  // ... and AutoTempControl stores the target and answers 0
};

// One bin mode: the bins it sets and, where given, psize and the image; the areas always.
struct SkeletonBinRow {
  uint32_t request = 0;  // the square request it answers; 0: every other request
  uint32_t bin = 1;
  std::optional<uint32_t> psize = std::nullopt;
  std::optional<uint32_t> width = std::nullopt, height = std::nullopt;
  Area effective{};
  Area overscan{};
};

struct SkeletonProfile {
  const ModelProfile& model;
  double chip_width_mm = 0.0, chip_height_mm = 0.0;
  uint32_t bits = 16;
  ExposureUnit exposure_unit = ExposureUnit::kMilliseconds;
  SkeletonSpeed speed = SkeletonSpeed::kUpToOne;
  SkeletonCooler cooler = SkeletonCooler::kNone;
  std::span<const SkeletonBinRow> bins{};
  // GetChipCoolTemp answers 0 (and zeroes currentPWM) in place of the sensor's reading.
  bool cool_temp_stub = false;
  // The exposure, gain, speed and depth getters answer without a log line, and CorrectWH with 0.
  bool quiet_getters = false;
  // CAM_BAYERPATTERN answers the bayerpattern member, whatever it holds.
  bool bayer_from_member = false;
  std::optional<int32_t> bayer_answer = std::nullopt;  // a fixed pattern code
  int32_t live_answer = 0;                             // Begin/StopLiveExposure
  bool counts_progress_done = true;                    // totalp = readp = 100 from the start
};

class SkeletonCcd : public ZORBASE {
 public:
  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t ReSetParams2cam(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double value) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  double GetChipExposeTime(uint64_t handle) override;
  double GetChipGain(uint64_t handle) override;
  double GetChipSpeed(uint64_t handle) override;
  double GetChipBitsMode(uint64_t handle) override;
  double GetChipCoolTemp(uint64_t handle) override;
  int32_t CorrectWH() override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override;
  // No frame reaches these classes: the read answers ZORVEX_ERROR and writes nothing.
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  const SkeletonProfile& skeleton() const { return skeleton_; }

 protected:
  explicit SkeletonCcd(const SkeletonProfile& profile);
  // The stored exposure in the microseconds the setter takes.
  double exposure_us() const;
  // The speed, exposure and gain setters in turn; the first non-zero result.
  int32_t apply_settings(uint64_t handle);
  // The window as it stands with the whole image as its region.
  Window whole_image_window() const;

 private:
  const SkeletonProfile& skeleton_;
};

}  // namespace zv::ccd
