// An old CCD camera over its base (ZOROLDBASE, or ZORBASE for ELDER and HAZEL): the virtual
// operations of the family, each forwarding to the family's bodies or, where the model's profile
// keeps the base's operation, to the base.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "camera/ccd_cooler.h"
#include "camera/ccd_filter_wheel.h"
#include "camera/guide_port.h"
#include "cameras/ccd/ccd_profile.h"
#include "cameras/ccd/old_ccd_bodies.h"

namespace zv::ccd {

template <class Base>
class OldCcdCamera : public Base {
 public:
  int32_t InitChipRegs(uint64_t handle) override {
    std::lock_guard settings(this->settings_lock());  // the settings reach the camera as one set
    if (profile_.init != InitBody::kBaseBins) return bodies_.init_chip_regs(handle);
    // ZORBASE's sequence re-applies camtime through the microsecond setter; the stored
    // milliseconds are handed over as microseconds and kept.
    const double stored = this->camtime;
    this->camtime = bodies_.exposure_us();
    int32_t r = Base::InitChipRegs(handle);
    this->camtime = stored;
    if (r == 0) r = this->SetChipBinMode(handle, this->camxbin, this->camybin);
    return r;
  }
  // The register block these setters fill is the one an exposure start sends: they store under
  // the settings lock, as the start does.
  int32_t SetChipOffset(uint64_t handle, double offset) override {
    return locked([&] { return bodies_.set_offset(handle, offset); });
  }
  int32_t SetChipExposeTime(uint64_t handle, double us) override {
    return locked([&] { return bodies_.set_exposure(handle, us); });
  }
  int32_t SetChipGain(uint64_t handle, double gain) override {
    return locked([&] { return bodies_.set_gain(handle, gain); });
  }
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override {
    return locked([&] { return bodies_.set_speed(handle, speed); });
  }
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override {
    std::lock_guard lock(this->settings_lock());
    return profile_.bits == BitsBody::kBase ? Base::SetChipBitsMode(handle, bits) : bodies_.set_bits(bits);
  }
  int32_t IsChipHasFunction(CONTROL_ID id) override {
    if (id == CAM_BAYERPATTERN && profile_.bayer_answer) return *profile_.bayer_answer;
    return Base::IsChipHasFunction(id);
  }
  // The geometry setters store under the settings lock, as a frame read takes its geometry.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override {
    std::lock_guard lock(this->settings_lock());
    return bodies_.set_resolution(handle, x, y, xsize, ysize);
  }
  // The geometry setters and the exposure start (which sends the registers and takes the packet
  // count) store under the settings lock, where a frame read takes its snapshot.
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override {
    std::lock_guard lock(this->settings_lock());
    return bodies_.set_bin_mode(handle, xbin, ybin);
  }
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override {
    std::lock_guard lock(this->settings_lock());
    return bodies_.has_focus_strip() ? bodies_.set_focus(handle, focusy)
                                     : Base::SetFocusSetting(handle, focusx, focusy);
  }
  int32_t BeginSingleExposure(uint64_t handle) override {
    std::lock_guard lock(this->settings_lock());
    this->live_session().arm();
    return bodies_.begin_single_exposure(handle);
  }
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override {
    return bodies_.get_single_frame(handle, width, height, bpp, channels, buffer);
  }
  int32_t CancelExposing(uint64_t handle) override {
    if (!profile_.family_cancel) return Base::CancelExposing(handle);
    // The camera drops the frame: a read waiting for it ends now, not when the exposure would have.
    this->live_session().disarm();
    return bodies_.cancel(handle, false);
  }
  int32_t CancelExposingAndReadout(uint64_t handle) override {
    if (!profile_.family_cancel) return Base::CancelExposingAndReadout(handle);
    this->live_session().disarm();
    return bodies_.cancel(handle, true);
  }
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override {
    return profile_.trigger != TriggerBody::kNone ? bodies_.trigger(handle, on) : Base::SetTrigerFunction(handle, on);
  }
  int32_t ControlShutter(uint64_t handle, uint8_t status) override {
    if (!profile_.shutter) return Base::ControlShutter(handle, status);
    std::lock_guard lock(this->settings_lock());  // ShutterMode travels in the register block
    return bodies_.control_shutter(handle, status);
  }
  int32_t CorrectWH() override { return profile_.correct_wh ? *profile_.correct_wh : Base::CorrectWH(); }
  int32_t BeginLiveExposure(uint64_t handle) override {
    return profile_.live_refused ? -1 : Base::BeginLiveExposure(handle);
  }
  int32_t StopLiveExposure(uint64_t handle) override {
    return profile_.live_refused ? -1 : Base::StopLiveExposure(handle);
  }
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override {
    return profile_.live_refused ? -1 : Base::GetLiveFrame(handle, width, height, bpp, channels, buffer);
  }

  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override {
    return cooler_ ? cooler_->set_manual_pwm(handle, pwm) : Base::SetChipCoolPWM(handle, pwm);
  }
  int32_t AutoTempControl(uint64_t handle, double target) override {
    return cooler_ ? cooler_->auto_temp_control(handle, target) : Base::AutoTempControl(handle, target);
  }
  double GetChipCoolTemp(uint64_t handle) override {
    return cooler_ ? cooler_->temperature(handle) : Base::GetChipCoolTemp(handle);
  }
  double GetChipCoolPWM(uint64_t handle) override { return cooler_ ? cooler_->pwm() : Base::GetChipCoolPWM(handle); }

  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override {
    if (!profile_.family_wheel) return Base::SendOrder2CFW(handle, order, length);
    return profile_.wheel_order == CfwOrder::kZ ? send_cfw_z_order(*this, handle, order, length, kWheelTag)
                                                : send_cfw_number_order(*this, handle, order, length, kWheelTag);
  }
  int32_t GetCFWStatus(uint64_t handle, char* status) override {
    return profile_.family_wheel ? read_cfw_status_block(*this, handle, status, kWheelTag)
                                 : Base::GetCFWStatus(handle, status);
  }
  uint32_t GetCFWSlotsNum(uint64_t handle) override {
    return profile_.family_wheel ? kCcdCfwSlots : Base::GetCFWSlotsNum(handle);
  }
  int32_t IsCFWPlugged(uint64_t handle) override {
    return profile_.family_wheel ? profile_.wheel_plugged : Base::IsCFWPlugged(handle);
  }
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override {
    return profile_.guide_port ? send_ccd_guide_pulse(*this, handle, direction, duration_ms)
                               : Base::Send2GuiderPort(handle, direction, duration_ms);
  }

  const CcdProfile& ccd_profile() const { return profile_; }

 protected:
  explicit OldCcdCamera(const CcdProfile& profile) : Base(profile.model), profile_(profile), bodies_(*this, profile) {
    bodies_.construct();
    if (profile.cooler != nullptr) cooler_.emplace(*this, *profile.cooler, profile.model.log_tag());
  }
  // For the models with operations of their own over the family's bodies.
  OldCcdBodies& bodies() { return bodies_; }

 private:
  template <class Body>
  int32_t locked(Body body) {
    std::lock_guard lock(this->settings_lock());
    return body();
  }

  // The wheel's log lines name the family base.
  static constexpr const char* kWheelTag = "ZOROLDBASE";

  const CcdProfile& profile_;
  OldCcdBodies bodies_;
  std::optional<CcdCooler> cooler_;
};

}  // namespace zv::ccd
