// The old CCD family's settings, InitChipRegs, exposure start, cancels and trigger.
#include "cameras/ccd/old_ccd_bodies.h"

#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace zv::ccd {
namespace {

constexpr uint32_t kBalsaProInitPauseMs = 1000;
constexpr double kMillivoltsPerCount = 1.024;

}  // namespace

// Both arguments are kept by reference, so the camera and its profile must outlive this object.
// The conversion table is looked up by class name; a null result is allowed, and conversion() then
// passes the readout on as read.
OldCcdBodies::OldCcdBodies(ZORBASE& camera, const CcdProfile& profile)
    : cam_(camera), profile_(profile), conversions_(model_conversions(profile.model.identity.class_name)) {}

// Writes the fields directly instead of through the setters, so nothing goes over USB here. The
// camera gets these values later, when InitChipRegs re-applies them.
void OldCcdBodies::construct() {
  const CcdProfile& p = profile_;
  cam_.camtype = static_cast<uint32_t>(p.model.identity.camera_type);
  cam_.ccdchipw = p.chip_width;
  cam_.ccdchiph = p.chip_height;
  // The unit is the profile's: exposure_ms() makes this 1000 ms on a millisecond model and 1 ms on
  // a microsecond one.
  cam_.camtime = 1000.0;
  cam_.camgain = 0.0;
  cam_.camoffset = 140.0;
  cam_.cambits = 16;
  cam_.camchannels = 1;
  cam_.usbspeed = p.usbspeed;
  cam_.pidkp = p.pid_kp;
  cam_.pidti = p.pid_ti;
  cam_.pidtd = p.pid_td;
  // An absent optional leaves the base's value in place.
  if (p.last_pwm) cam_.lastPWM = *p.last_pwm;
  if (p.last_target_temp) cam_.lasttargettemp = *p.last_target_temp;
  cam_.targetTEMP = -100.0;
  cam_.flagtempauto = 0;
  cam_.flagtempread = cam_.flagpwmupdate = 1;
  CCDREG& r = cam_.ccdreg;
  r.SKIP_TOP = r.SKIP_BOTTOM = 0;
  r.Reg32 = 1;
  r.Reg15 = 0;
  r.Reg19 = p.reg19;
  r.Reg22 = r.Reg35 = r.Reg36 = r.Reg37 = r.Reg42 = 0;
  r.Reg46 = p.reg46;
  r.ExtraPixels = 0;
  r.ShutterMode = r.Reg52 = 0;
  r.Reg58 = 100;
  r.Reg29 = 0;
  if (p.constructs_areas) {
    // A geometry without a first mode leaves the areas as the base set them.
    if (const auto& row = geometry(p.geometry).modes[0]) apply_areas(*row, true, true);
  }
}

// Both senders are handed totalp and patchnumber by address. The frame read later takes totalp as
// its packet count, so psize must be settled before this call.
int32_t OldCcdBodies::send_registers(uint64_t handle) {
  CCDREG copy = cam_.ccdreg;  // the old sender raises a zero exposure in the copy only
  // The register form also decides the frame's shape: for kNew the frame read takes LineSize and
  // VericalSize instead of camx and camy.
  if (profile_.register_form == RegisterForm::kNew)
    return cam_.sendRegisterZORVEXNew(handle, &copy, cam_.psize, &cam_.totalp, &cam_.patchnumber);
  return cam_.sendRegisterZORVEXOld(handle, &copy, cam_.psize, &cam_.totalp, &cam_.patchnumber);
}

// camgain keeps the request as given while the register byte is limited to 0..255: 300 stays 300
// in camgain and becomes 255 in Gain.
int32_t OldCcdBodies::set_gain(uint64_t handle, double gain) {
  cam_.camgain = gain;
  cam_.ccdreg.Gain = saturate_to<uint8_t>(gain);
  // Without settings_send_now the value waits in ccdreg for the next register packet, at the
  // latest the one begin_single_exposure sends.
  if (profile_.settings_send_now) send_registers(handle);
  return 0;
}

int32_t OldCcdBodies::set_offset(uint64_t handle, double offset) {
  cam_.camoffset = offset;
  cam_.ccdreg.Offset = saturate_to<uint8_t>(offset);
  if (profile_.settings_send_now) send_registers(handle);
  return 0;
}

int32_t OldCcdBodies::set_exposure(uint64_t handle, double microseconds) {
  cam_.camtime = profile_.exposure_unit == ExposureUnit::kMilliseconds ? microseconds / 1000.0 : microseconds;
  // Derived from camtime, so camtime must be stored first. A request of 2500000 microseconds
  // stores 2500 or 2500000 by the model's unit, and ExpTime is 2500 either way.
  cam_.ccdreg.ExpTime = exposure_ms();
  // A strip in place keeps its shorter exposure, taken from the new one.
  if (strip_shortened_) {
    // ExpTime holds the full exposure again at this point, so the strip's shortening is never
    // applied to an already shortened value.
    const StripExposure e = strip_exposure(cam_.ccdreg.ExpTime);
    cam_.ccdreg.ExpTime = e.exp_time_ms;
    cam_.ccdreg.Reg36 = e.reg36;
  }
  if (profile_.exposure_logs) OutputDebugPrintf(kLogLevel, " SetExposureTime %f", microseconds);
  if (profile_.settings_send_now) send_registers(handle);
  return 0;
}

double OldCcdBodies::exposure_us() const {
  const double stored = cam_.camtime;
  return profile_.exposure_unit == ExposureUnit::kMilliseconds ? stored * 1000.0 : stored;
}

uint32_t OldCcdBodies::exposure_ms() const {
  const double stored = cam_.camtime;
  return saturate_to<uint32_t>(profile_.exposure_unit == ExposureUnit::kMilliseconds ? stored : stored / 1000.0);
}

// For a speed of 2, kChecked answers -1 and kSendsIgnores answers 0, both with nothing stored or
// sent; kAny stores it like 0 or 1.
int32_t OldCcdBodies::set_speed(uint64_t handle, uint32_t speed) {
  const bool valid = speed <= 1;
  switch (profile_.speed) {
    case SpeedRule::kChecked:
      if (!valid) return -1;
      break;
    case SpeedRule::kAny:
      break;
    case SpeedRule::kSendsIgnores:
      if (!valid) return 0;
      break;
  }
  cam_.usbspeed = speed;
  cam_.ccdreg.Speed = static_cast<uint8_t>(speed);
  if (profile_.settings_send_now) send_registers(handle);
  return 0;
}

int32_t OldCcdBodies::set_bits(uint32_t bits) {
  // Anything but 8 selects 16, so a request for 12 is stored as 16.
  cam_.cambits = bits == 8 ? 8 : 16;
  if (profile_.bits == BitsBody::kLogs)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|cambit=%d", tag(), profile_.bits_log_operation,
                      static_cast<int>(cam_.cambits));
  return 0;
}

void OldCcdBodies::read_temperature(uint64_t handle) {
  // The low 16 bits are read as signed: 0xFFF6 is -10 counts, which becomes -10.24 mV.
  const auto raw = static_cast<int16_t>(cam_.readCoolerSensor(handle));
  cam_.currentTEMP = ZORCAM::millivoltToCelsius(raw * kMillivoltsPerCount);
}

void OldCcdBodies::log_operation(const char* operation, const char* when) const {
  if (profile_.operation_logs) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|  %s   %s", tag(), operation, operation, when);
}

int32_t OldCcdBodies::init_chip_regs(uint64_t handle) {
  log_operation("InitChipRegs", "START");
  const int32_t r = init_chip_regs_body(handle);
  log_operation("InitChipRegs", "END");
  return r;
}

// Goes through the camera's virtual setters, so a model's overrides apply, and stops at the first
// nonzero result. Those setters take the settings lock again inside the one
// OldCcdCamera::InitChipRegs holds, so that lock must stay re-entrant.
int32_t OldCcdBodies::init_chip_regs_body(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitChipRegs", tag());
  const InitBody body = profile_.init;
  if (int32_t r = cam_.SetChipSpeed(handle, cam_.usbspeed)) return r;
  // A millisecond model's camtime goes back through the setter as microseconds, never divided twice.
  if (int32_t r = cam_.SetChipExposeTime(handle, exposure_us())) return r;
  if (int32_t r = cam_.SetChipGain(handle, cam_.camgain)) return r;
  if (int32_t r = cam_.SetChipOffset(handle, cam_.camoffset)) return r;
  // The whole window of the current bin mode, so that the first exposure reads a whole frame.
  if (body != InitBody::kFirst) {
    if (int32_t r = cam_.SetChipResolution(handle, 0, 0, cam_.camx, cam_.camy)) return r;
  }
  if (int32_t r = cam_.SetChipBinMode(handle, cam_.camxbin, cam_.camybin)) return r;
  switch (body) {
    case InitBody::kFirst:
    case InitBody::kSecond:
      read_temperature(handle);
      break;
    case InitBody::kSleeps:
      // The caller's settings lock is held through this pause, so setters on other threads wait
      // for it.
      Sleep(kBalsaProInitPauseMs);
      break;
    case InitBody::kNoTemp:
    case InitBody::kBaseBins:
      break;
  }
  return 0;
}

int32_t OldCcdBodies::begin_single_exposure(uint64_t handle) {
  if (profile_.operation_logs) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure|START", tag());
  // The registers go before the start, so that the exposure runs with the current settings and
  // totalp matches the readout to come.
  const int32_t sent = send_registers(handle);
  const int32_t begun = cam_.beginVideo(handle);
  if (profile_.begin_logs)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleFrame|psize,totalp,patchnumber %d %d %d", tag(),
                      static_cast<int>(cam_.psize), static_cast<int>(cam_.totalp), static_cast<int>(cam_.patchnumber));
  if (profile_.operation_logs) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure| END", tag());
  // The OR is zero only when both calls returned zero. Two different error codes blend, so only
  // zero or nonzero carries meaning there.
  return profile_.begin == BeginResult::kBegin ? begun : (sent | begun);
}

// Only sends the message. OldCcdCamera disarms the live session before either kind of cancel,
// which is what ends a waiting read.
int32_t OldCcdBodies::cancel(uint64_t handle, bool readout) {
  uint8_t message[2] = {readout ? kMessageCancelReadout : kMessageCancelExposure, 0};
  return cam_.iTXD_Ex(handle, message, sizeof message, cam_.intoutep);
}

int32_t OldCcdBodies::trigger(uint64_t handle, uint8_t on) {
  if (profile_.trigger == TriggerBody::kLogged)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetTrigerFunction|SetTrigerFunction", tag());
  // Any nonzero `on` is sent as 1.
  uint8_t message[2] = {kMessageTrigger, static_cast<uint8_t>(on != 0 ? 1 : 0)};
  return cam_.iTXD_Ex(handle, message, sizeof message, cam_.intoutep);
}

int32_t OldCcdBodies::control_shutter(uint64_t handle, uint8_t status) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ControlShutter|  ControlShutter   START", tag());
  // Stored as well as requested, because the next register packet carries ShutterMode too. A
  // status of 5 stores 0 here and sends 2 below.
  cam_.ccdreg.ShutterMode = status == 1 ? 1 : 0;
  uint8_t state = status <= 1 ? status : 2;
  const int32_t r = cam_.vendTXD(handle, kRequestCcdShutter, &state, 1);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ControlShutter|  ControlShutter   END", tag());
  return r;
}

}  // namespace zv::ccd
