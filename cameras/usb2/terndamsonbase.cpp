// TERNDAMSONBASE: its programming order, control answers, the firmware cooler and the wheel.
#include "cameras/usb2/terndamsonbase.h"

#include "camera/ccd_cooler.h"
#include "camera/ccd_filter_wheel.h"
#include "platform/log_level.h"

namespace {

using zv::kLogLevel;

constexpr const char* kTernTag = "TERNDAMSONBASE";
// The ids the control answers look at; the family's log lines name one model for all three.
constexpr int32_t kTernFirstControl = CONTROL_WBRED;
constexpr int32_t kTernLastFunction = CAM_COLORBUFFER;
constexpr int32_t kTernLastRange = CONTROL_COOLER;

}  // namespace

// LARKBASE is built before cooler_, which takes this camera as its way to the hardware.
TERNDAMSONBASE::TERNDAMSONBASE(const zv::ModelProfile& profile)
    : LARKBASE(profile),
      cooler_(*this, zv::FirmwareCoolerVariant::ForgetsTarget, kTernTag, zv::ReportedPwmLowEnd::ClampToOne) {
  cambits = 16;
  chipoutputbits = 12;
  streammode = 0;
  flagtempauto = 0;
  lasttargettemp = zv::kCcdNoTarget;
  lastPWM = 0;
  islongexposure = 0;
}

TERNDAMSONBASE::~TERNDAMSONBASE() { OutputDebugPrintf(kLogLevel, "ZORVEX|TERNDAMSONBASE|~TERNDAMSONBASE"); }

// No timer-off and no sensor load here: the first full write of the table loads the sensor.
int32_t TERNDAMSONBASE::InitChipRegs(uint64_t handle) {
  // The empty callable fills program_chip's hook between the speed and the remaining settings; the
  // settings lock is taken there.
  return program_chip(handle, kTernTag, [] {});
}

// Entered from program_chip with the settings lock held and the speed already set, so a new caller
// has to provide both.
int32_t TERNDAMSONBASE::program_after_speed(uint64_t handle, const char* tag) {
  zv::InitSequence seq(tag, "InitChipRegs");
  // IsChipHasFunction answers 0 for yes, hence the == 0 on the offset step.
  // terndamson_capabilities grants the offset to kTernFM alone; for kTernSM and kTernSC the step
  // is left out.
  seq.step("SetChipResolution", [&] { return SetChipResolution(handle, 0, 0, camx, camy); })
      .step("SetChipUSBTraffic", [&] { return SetChipUSBTraffic(handle, usbtraffic); })
      .step("SetChipExposeTime", [&] { return SetChipExposeTime(handle, camtime); })
      .step_if(IsChipHasFunction(CONTROL_OFFSET) == 0, "SetChipOffset", [&] { return SetChipOffset(handle, camoffset); })
      .step("SetChipBitsMode", [&] { return SetChipBitsMode(handle, cambits); });
  white_balance_and_gain(seq, handle);
  // A failed setting ends the programming here, before the cooler is read.
  if (seq.result() != 0) return seq.result();
  // A failed read keeps the last reading.
  readCoolerMillivolt(handle);
  // The temperature reading does not decide the outcome: once the settings are in, the start-up
  // counts as done.
  return 0;
}

int32_t TERNDAMSONBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const auto n = static_cast<int32_t>(id);
  // The null test on the profile has to come before the lookup through it. An id that is refused
  // leaves min, max and step unwritten.
  if (n < kTernFirstControl || n > kTernLastRange || profile() == nullptr || profile()->control(id) == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|TERNDAMSONS_C|GetControlMinMaxStepValue|GetControlMinMaxStepValue");
    return -1;
  }
  return ZORBASE::GetControlMinMaxStepValue(id, min, max, step);
}

int32_t TERNDAMSONBASE::IsChipHasFunction(CONTROL_ID id) {
  const auto n = static_cast<int32_t>(id);
  // An id must lie in the family's span and also be offered by this model's profile: CONTROL_WBRED
  // passes the first test on every model, but terndamson_capabilities offers it to kTernSC only.
  if (n < kTernFirstControl || n > kTernLastFunction || profile() == nullptr || !profile()->offers(id)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|TERNDAMSONS_C|IsChipHasFunction|IsChipHasFunction");
    return -1;
  }
  return ZORBASE::IsChipHasFunction(id);
}

double TERNDAMSONBASE::GetChipCoolTemp(uint64_t handle) {
  const double celsius = cooler_.temperature(handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|TERNDAMSONBASE|GetChipCoolTemp|GetChipCoolTemp %f", celsius);
  return celsius;
}

// Nothing is read from the camera here, so a current drive figure under regulation needs a
// GetChipCoolTemp call first.
double TERNDAMSONBASE::GetChipCoolPWM(uint64_t /*handle*/) { return cooler_.pwm(); }

int32_t TERNDAMSONBASE::SetChipCoolPWM(uint64_t handle, double pwm) { return cooler_.set_manual_pwm(handle, pwm); }

int32_t TERNDAMSONBASE::AutoTempControl(uint64_t handle, double celsius) {
  return cooler_.auto_temp_control(handle, celsius);
}

int32_t TERNDAMSONBASE::SendOrder2CFW(uint64_t handle, char* order, uint32_t length) {
  // A null order is logged as a blank instead of being read, then passed on unchanged.
  OutputDebugPrintf(kLogLevel, "ZORVEX|TERNDAMSONBASE|SendOrder2CFW|SendOrder2CFW order=%c",
                    order != nullptr ? order[0] : ' ');
  return zv::send_cfw_character_order(*this, handle, order, length, zv::kCfwCharacterOrderOneCharacter, kTernTag);
}

int32_t TERNDAMSONBASE::GetCFWStatus(uint64_t handle, char* status) {
  return zv::read_cfw_status_block(*this, handle, status, kTernTag);
}

// A fixed count; the camera is not asked.
uint32_t TERNDAMSONBASE::GetCFWSlotsNum(uint64_t /*handle*/) { return zv::kCcdCfwSlots; }

int32_t TERNDAMSONBASE::IsCFWPlugged(uint64_t /*handle*/) { return 0; }
