// The shared bodies of the CCD classes without USB input or output.
#include "cameras/ccd/skeleton_ccd.h"

#include <mutex>

#include "cameras/ccd/focus_strip.h"
#include "cameras/ccd/store_only_setters.h"
#include "platform/log_level.h"

namespace zv::ccd {
namespace {

// Given to totalp and readp alike, so the two counters start out equal.
constexpr uint32_t kSkeletonProgressDone = 100;
// It lies below the lowest cooling value the models declare (-50), so it cannot be mistaken for a
// target that was asked for.
constexpr double kSkeletonNoTarget = -100.0;

// The strip every class of this kind places: 3584 x 200 lines around 4 x row.
constexpr StripRow kSkeletonStrip{.skips = {4, 100, 2274, 100, 2374, 2274, 2474},
                                  .line_size = 3584,
                                  .vertical_size = 200,
                                  .extra_pixels = 1120,
                                  .psize = 7168,
                                  .image_width = 3584,
                                  .image_height = 200,
                                  .reg32 = 0,
                                  .speed = 1,
                                  .reg46 = 20,
                                  .clears_reg36 = true,
                                  .overscan = {7, 480, 874, 4}};

}  // namespace

// The profile is kept by reference and read on later calls, so it must outlive the camera; the
// models pass namespace-scope constants. camtime starts at 1000 in the class's own unit: one
// second for a millisecond class, one millisecond for a microsecond one.
SkeletonCcd::SkeletonCcd(const SkeletonProfile& profile) : ZORBASE(profile.model), skeleton_(profile) {
  camtype = static_cast<uint32_t>(profile.model.identity.camera_type);
  ccdchipw = profile.chip_width_mm;
  ccdchiph = profile.chip_height_mm;
  cambits = profile.bits;
  camtime = 1000.0;
  camoffset = 140.0;
  camgain = 0.0;
  camchannels = 1;
  usbspeed = 1;
  if (profile.counts_progress_done) totalp = readp = kSkeletonProgressDone;
}

// Converts only where camtime holds milliseconds: a stored 1000.0 comes back as 1000000.0, while a
// microsecond class gets its value unchanged.
double SkeletonCcd::exposure_us() const {
  const double stored = camtime;
  return skeleton_.exposure_unit == ExposureUnit::kMilliseconds ? stored * 1000.0 : stored;
}

// The setters are virtual, so a class's own override takes part, as SUMACGX's SetChipGain does.
// The first failure ends the sequence: a refused speed leaves exposure and gain as they were.
int32_t SkeletonCcd::apply_settings(uint64_t handle) {
  // A millisecond class hands its stored exposure back as microseconds: never divided twice.
  if (int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  // The round trip is neutral: 1000 ms goes in as 1000000 us and the setter divides it back to
  // 1000, so repeated calls do not shrink the exposure.
  if (int32_t r = SetChipExposeTime(handle, exposure_us())) return r;
  return SetChipGain(handle, camgain);
}

int32_t SkeletonCcd::DisConnectCamera(uint64_t) { return 0; }

// The lock is held across setters that take settings_lock() themselves, so it must be one the same
// thread can enter again. The bin row comes last because it may replace the image size and the
// areas of the window set just before.
int32_t SkeletonCcd::InitChipRegs(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (int32_t r = apply_settings(handle)) return r;
  if (int32_t r = SetChipResolution(handle, 0, 0, camx, camy)) return r;
  // The bin setter answers -1 after applying its row, and so does the sequence.
  return SetChipBinMode(handle, camxbin, camybin);
}

// Renews speed, exposure and gain only; the window and the bin row stay as they are.
int32_t SkeletonCcd::ReSetParams2cam(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  return apply_settings(handle);
}

int32_t SkeletonCcd::SetChipExposeTime(uint64_t, double value) {
  const char* tag = log_tag();
  if (skeleton_.exposure_unit == ExposureUnit::kMicroseconds) {
    store_exposure_us(*this, value);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|SetChipExposeTime %f", tag, value);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime| camtime= %f", tag, camtime.load());
    return 0;
  }
  // The value arrives in microseconds and is kept in milliseconds: 2500000 is stored as 2500. The
  // log line shows the value as given, not as stored.
  camtime = value / 1000.0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|SetChipExposeTime %f", tag, value);
  return 0;
}

int32_t SkeletonCcd::SetChipGain(uint64_t, double gain) { return store_gain(*this, gain); }

double SkeletonCcd::GetChipExposeTime(uint64_t handle) {
  // The quiet path returns camtime in the unit it is stored in, which is milliseconds for a
  // millisecond class.
  return skeleton_.quiet_getters ? camtime.load() : ZORBASE::GetChipExposeTime(handle);
}
double SkeletonCcd::GetChipGain(uint64_t handle) {
  return skeleton_.quiet_getters ? camgain.load() : ZORBASE::GetChipGain(handle);
}
double SkeletonCcd::GetChipSpeed(uint64_t handle) {
  return skeleton_.quiet_getters ? usbspeed : ZORBASE::GetChipSpeed(handle);
}
double SkeletonCcd::GetChipBitsMode(uint64_t handle) {
  return skeleton_.quiet_getters ? cambits : ZORBASE::GetChipBitsMode(handle);
}
int32_t SkeletonCcd::CorrectWH() { return skeleton_.quiet_getters ? 0 : ZORBASE::CorrectWH(); }

double SkeletonCcd::GetChipCoolTemp(uint64_t handle) {
  if (!skeleton_.cool_temp_stub) return ZORBASE::GetChipCoolTemp(handle);
  // Reading the temperature has a side effect here: each call also clears currentPWM.
  currentPWM = 0.0;
  return 0.0;
}

// A fixed answer wins over the member, and a profile with neither falls through to ZORBASE.
// HALITEG answers 3, BERYLG and SPRUCEGX answer bayerpattern.
int32_t SkeletonCcd::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) {
    if (skeleton_.bayer_answer) return *skeleton_.bayer_answer;
    if (skeleton_.bayer_from_member) return static_cast<int32_t>(bayerpattern);
  }
  return ZORBASE::IsChipHasFunction(id);
}

// Whatever is asked, the whole image.
int32_t SkeletonCcd::SetChipResolution(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  // Held from reading the current window until the changed one is applied, so no other setter can
  // slip in between. A region left by the focus strip is replaced by the whole image.
  std::lock_guard lock(settings_lock());
  apply_window(whole_image_window());
  return 0;
}

// Only the region changes; bins, image size and areas are carried over. Callers hold
// settings_lock() so the copy does not go stale before it is applied.
Window SkeletonCcd::whole_image_window() const {
  Window w = current_window();
  w.region = Rect{0, 0, camx, camy};
  return w;
}

int32_t SkeletonCcd::BeginSingleExposure(uint64_t) { return 0; }

int32_t SkeletonCcd::CancelExposing(uint64_t) {
  live_session().disarm();
  return 0;
}

int32_t SkeletonCcd::CancelExposingAndReadout(uint64_t handle) { return CancelExposing(handle); }

// The answer is a constant of the profile and the live session is not armed, so a 0 here does not
// mean that frames will follow.
int32_t SkeletonCcd::BeginLiveExposure(uint64_t) { return skeleton_.live_answer; }
int32_t SkeletonCcd::StopLiveExposure(uint64_t) { return skeleton_.live_answer; }

int32_t SkeletonCcd::SetChipCoolPWM(uint64_t handle, double pwm) {
  if (skeleton_.cooler == SkeletonCooler::kNone) return ZORBASE::SetChipCoolPWM(handle, pwm);
  // The PWM value itself is not kept. What the call does is switch automatic regulation off and
  // drop the target, and it does so even though it answers -1.
  flagtempauto = 0;
  targetTEMP = kSkeletonNoTarget;
  return -1;
}

int32_t SkeletonCcd::AutoTempControl(uint64_t handle, double celsius) {
  // A class with only the PWM stub still uses ZORBASE's regulation. The flag set below is the one
  // SetChipCoolPWM clears again.
  if (skeleton_.cooler != SkeletonCooler::kPwmAndTargetStubs) return ZORBASE::AutoTempControl(handle, celsius);
  targetTEMP = celsius;
  flagtempauto = 1;
  return 0;
}

int32_t SkeletonCcd::SetChipSpeed(uint64_t, uint32_t speed) {
  // usbspeed then keeps the 1 it got in the constructor.
  if (skeleton_.speed == SkeletonSpeed::kIgnored) return 0;
  const uint32_t highest = skeleton_.speed == SkeletonSpeed::kUpToTwo ? 2 : 1;
  // Refused before anything is stored: 2 is accepted for HALITEG but answers -1 for JADEG, whose
  // old speed stays. The limit also keeps the value within the block's 8-bit Speed.
  if (speed > highest) return -1;
  std::lock_guard lock(settings_lock());
  usbspeed = speed;
  ccdreg.Speed = static_cast<uint8_t>(speed);
  return 0;
}

// An exact square match beats the row with request 0, wherever that row stands in the list. For
// HELIOAGATEG 2x2 finds its own row, while 3x3 and 2x1 both end in the request 0 row and set bin
// 4.
int32_t SkeletonCcd::SetChipBinMode(uint64_t, uint32_t xbin, uint32_t ybin) {
  const SkeletonBinRow* chosen = nullptr;
  for (const SkeletonBinRow& row : skeleton_.bins) {
    if (row.request == 0 && chosen == nullptr) chosen = &row;
    if (xbin == ybin && row.request == xbin) {
      chosen = &row;
      break;
    }
  }
  // Reached when the profile has no rows, or none that fits and no fallback. Nothing has changed
  // then, yet the answer is the same -1 as after an applied row, so callers cannot tell the two
  // apart by it.
  if (chosen == nullptr) return -1;
  std::lock_guard lock(settings_lock());
  Window w = current_window();
  w.key.xbin = w.key.ybin = chosen->bin;
  // An empty optional keeps the size already in the window, so the result can depend on the mode
  // set before.
  if (chosen->width) w.image_width = *chosen->width;
  if (chosen->height) w.image_height = *chosen->height;
  w.effective = rect(chosen->effective);
  w.overscan = rect(chosen->overscan);
  apply_window(w);
  if (chosen->psize) psize = *chosen->psize;
  // These classes answer -1 although the row is applied; InitZORVEX ignores it.
  return -1;
}

// Nothing is sent: the strip only sets the block and the geometry.
int32_t SkeletonCcd::SetFocusSetting(uint64_t, uint32_t, uint32_t focusy) {
  std::lock_guard lock(settings_lock());
  apply_strip(*this, kSkeletonStrip, focusy);
  return 0;
}

int32_t SkeletonCcd::SetStreamMode(uint64_t handle, uint8_t mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetStreamMode|SetStreamMode %d", log_tag(), static_cast<int>(mode));
  return ZORBASE::SetStreamMode(handle, mode);
}

int32_t SkeletonCcd::SetTrigerFunction(uint64_t, uint8_t) { return 0; }

int32_t SkeletonCcd::GetSingleFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) {
  return static_cast<int32_t>(ZORVEX_ERROR);
}

}  // namespace zv::ccd
