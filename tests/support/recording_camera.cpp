/*
 * Implements the recorded operations of the camera double. Each setter or command passes its name
 * and its arguments, turned into text by joined, to record, and returns the result record gives;
 * getters do the same through answer with no arguments. Handles are left out of the recorded text,
 * and no operation here except InitChipRegs and IsChipHasFunction goes on to the TestCamera body.
 * A test therefore sets the results before the call and reads the calls after it.
 */
#include "support/recording_camera.h"

namespace zv::test {

// TestCamera decides first whether the feature is offered, with 0 meaning yes. Only a 0 for
// CAM_BAYERPATTERN is replaced by the pattern code; a refusal, and the answer for other ids, is
// passed on unchanged.
int32_t RecordingCamera::IsChipHasFunction(CONTROL_ID id) {
  const int32_t offered = TestCamera::IsChipHasFunction(id);
  return offered == 0 && id == CAM_BAYERPATTERN ? static_cast<int32_t>(bayerpattern) : offered;
}

// Neither the file nor the output pointer is used: *camhandle keeps the value the caller gave it,
// whatever result is returned.
int32_t RecordingCamera::ConnectCamera(uint64_t, uint64_t*) { return record("ConnectCamera", ""); }
int32_t RecordingCamera::DisConnectCamera(uint64_t) { return record("DisConnectCamera", ""); }
int32_t RecordingCamera::SetChipWBRed(uint64_t, double v) { return record("SetChipWBRed", joined(v)); }
int32_t RecordingCamera::SetChipWBGreen(uint64_t, double v) { return record("SetChipWBGreen", joined(v)); }
int32_t RecordingCamera::SetChipWBBlue(uint64_t, double v) { return record("SetChipWBBlue", joined(v)); }
// The getters below differ only in the name they look up, so that name must match the one a test
// sets a result for.
double RecordingCamera::GetChipWBRed(uint64_t) { return answer("GetChipWBRed"); }
double RecordingCamera::GetChipWBBlue(uint64_t) { return answer("GetChipWBBlue"); }
double RecordingCamera::GetChipWBGreen(uint64_t) { return answer("GetChipWBGreen"); }
double RecordingCamera::GetChipExposeTime(uint64_t) { return answer("GetChipExposeTime"); }
double RecordingCamera::GetChipGain(uint64_t) { return answer("GetChipGain"); }
double RecordingCamera::GetChipOffset(uint64_t) { return answer("GetChipOffset"); }
double RecordingCamera::GetChipSpeed(uint64_t) { return answer("GetChipSpeed"); }
double RecordingCamera::GetChipUSBTraffic(uint64_t) { return answer("GetChipUSBTraffic"); }
double RecordingCamera::GetChipBitsMode(uint64_t) { return answer("GetChipBitsMode"); }
double RecordingCamera::GetChipCoolTemp(uint64_t) { return answer("GetChipCoolTemp"); }
double RecordingCamera::GetChipCoolPWM(uint64_t) { return answer("GetChipCoolPWM"); }
double RecordingCamera::GetChipTargetTemp(uint64_t) { return answer("GetChipTargetTemp"); }
int32_t RecordingCamera::DeChipRowNoise(uint64_t, uint32_t on) { return record("DeChipRowNoise", joined(on)); }
int32_t RecordingCamera::SetChipCoolPWM(uint64_t, double pwm) { return record("SetChipCoolPWM", joined(pwm)); }
int32_t RecordingCamera::AutoTempControl(uint64_t, double c) { return record("AutoTempControl", joined(c)); }
int32_t RecordingCamera::SetRemainingTimesLength(uint64_t, double us) {
  return record("SetRemainingTimesLength", joined(us));
}
int32_t RecordingCamera::SendOrder2CFW(uint64_t, char* order, uint32_t length) {
  // Only the first byte and the length are kept, so order must hold at least one byte even when
  // length is 0. Going through unsigned char keeps a byte such as 0xFF at 255 instead of -1 where
  // char is signed, and the int makes joined see a number, not a character.
  return record("SendOrder2CFW", joined(static_cast<int>(static_cast<unsigned char>(order[0])), length));
}
int32_t RecordingCamera::GetCFWStatus(uint64_t, char* status) {
  // Written before the result is fetched, so the caller gets the character even when the result is
  // an error. Just one character is stored, with no terminator.
  status[0] = cfw_status;
  return record("GetCFWStatus", "");
}
// The signed result is converted to unsigned, so a result of -1 reaches the caller as 4294967295.
uint32_t RecordingCamera::GetCFWSlotsNum(uint64_t) { return static_cast<uint32_t>(record("GetCFWSlotsNum", "")); }
double RecordingCamera::GetChipHumidity(uint64_t) { return answer("GetChipHumidity"); }
int32_t RecordingCamera::SetGuideModeOnOff(uint64_t, double v) { return record("SetGuideModeOnOff", joined(v)); }
double RecordingCamera::GetDDR(uint64_t) { return answer("GetDDR"); }
int32_t RecordingCamera::SetDDR(uint64_t, double v) { return record("SetDDR", joined(v)); }
int32_t RecordingCamera::SetFineTone(uint64_t, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // The unary plus promotes each uint8_t to int, so joined gets numbers and not character types.
  // The other operations with a uint8_t argument do the same.
  return record("SetFineTone", joined(+a, +b, +c, +d));
}
int32_t RecordingCamera::SetTrigerFunction(uint64_t, uint8_t on) { return record("SetTrigerFunction", joined(+on)); }
int32_t RecordingCamera::BurstModeStart(uint64_t, uint16_t start) { return record("BurstModeStart", joined(start)); }
int32_t RecordingCamera::BurstModeEnd(uint64_t, uint16_t end) { return record("BurstModeEnd", joined(end)); }
int32_t RecordingCamera::EnableBurstCountFun(uint64_t, uint8_t on) {
  return record("EnableBurstCountFun", joined(+on));
}
int32_t RecordingCamera::EnableBurstMode(uint64_t, uint8_t on) { return record("EnableBurstMode", joined(+on)); }
int32_t RecordingCamera::ResetFrameCounter(uint64_t) { return record("ResetFrameCounter", ""); }
int32_t RecordingCamera::SetBurstIDLE(uint64_t) { return record("SetBurstIDLE", ""); }
int32_t RecordingCamera::ReleaseBurstIDLE(uint64_t) { return record("ReleaseBurstIDLE", ""); }
double RecordingCamera::GetReadingProgress(uint64_t) { return answer("GetReadingProgress"); }
int32_t RecordingCamera::InitChipRegs(uint64_t handle) {
  // Recorded first, so the call is kept whether or not the ordinary body runs. A non-zero result,
  // say -1, is returned at once and the registers are not set up; with 0 the outcome of
  // TestCamera::InitChipRegs is returned.
  const int32_t ret = record("InitChipRegs", "");
  return ret != 0 ? ret : TestCamera::InitChipRegs(handle);
}

}  // namespace zv::test
