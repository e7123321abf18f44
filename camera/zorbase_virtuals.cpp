// Base bodies of the virtual operations a model may leave alone: what a camera without the
// feature answers, or, for a camera made from a profile, what the profile says. The working ones
// are in zorbase.cpp, zorbase_params.cpp and zorbase_read_modes.cpp.
#include "camera/zorbase.h"
#include "platform/log_level.h"

namespace {

using zv::kLogLevel;

}  // namespace

// The operation's name comes in as an argument because __func__ in this body would name this
// helper. Callers may ignore the result and use only the log line, as the exposure countdown does.
int32_t ZORBASE::not_implemented(const char* op, int32_t result) const {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|Not implemented", log_tag(), op);
  return result;
}

// Handing the value back lets a getter log and return in one expression, and the number logged is
// exactly the one returned even if the setting changes meanwhile. Integer settings are converted
// to double, so a switch that is 1 appears as 1.000000.
double ZORBASE::logged(const char* op, double value) const {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%f", log_tag(), op, value);
  return value;
}

// `__func__` is the operation's own name, so every stub logs the name it is called by.
int32_t ZORBASE::InitCmos(uint64_t) { return not_implemented(__func__); }
// Succeeds without a log line and leaves the output argument unwritten.
int32_t ZORBASE::ConnectCamera(uint64_t, uint64_t*) { return 0; }
int32_t ZORBASE::SetChipOffset(uint64_t, double) { return not_implemented(__func__); }
// SetAMPV calls this with the current exposure time when its value is 0 and ignores the result, so
// a model that keeps this body still reports success there.
int32_t ZORBASE::SetChipExposeTime(uint64_t, double) { return not_implemented(__func__); }
int32_t ZORBASE::SetChipGain(uint64_t, double) { return not_implemented(__func__); }
int32_t ZORBASE::SetChipWBRed(uint64_t, double) { return not_implemented(__func__); }
int32_t ZORBASE::SetChipWBGreen(uint64_t, double) { return not_implemented(__func__); }
int32_t ZORBASE::SetChipWBBlue(uint64_t, double) { return not_implemented(__func__); }
// A profile's range, with its stream-mode maximum while the camera streams.
int32_t ZORBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (profile() == nullptr) return not_implemented(__func__);
  // Three outcomes follow: no range gives -1, a range that writes no values gives 0 with the
  // outputs untouched, and a normal range fills whichever outputs are not null.
  const zv::ControlRange* range = profile()->control(id);
  if (range == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetControlMinMaxStepValue|no range for %d", log_tag(),
                      static_cast<int>(id));
    return -1;
  }
  // Success does not mean the outputs were filled, so a caller should set them to something known
  // beforehand.
  if (!range->writes_values) return 0;
  if (min != nullptr) *min = range->min;
  // The stream maximum needs both conditions. With a maximum of 5000 and a stream maximum of 1000,
  // the answer is 1000 while streammode is 1 and 5000 otherwise; a range without a stream maximum
  // answers 5000 in both.
  if (max != nullptr) *max = streammode == 1 && range->stream_max ? *range->stream_max : range->max;
  if (step != nullptr) *step = range->step;
  return 0;
}
int32_t ZORBASE::CorrectWH() { return not_implemented(__func__); }
// Neither the geometry members nor the record of the last window changes here; an override has to
// store its window itself, which apply_window does in one step.
int32_t ZORBASE::SetChipResolution(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return not_implemented(__func__);
}
int32_t ZORBASE::SetChipUSBTraffic(uint64_t, uint32_t) { return not_implemented(__func__); }
int32_t ZORBASE::DeChipRowNoise(uint64_t, uint32_t) { return not_implemented(__func__); }

// The stub's result is dropped on purpose: returned directly, its -1 would convert to true and
// claim the feature.
bool ZORBASE::IsSupportHighSpeed() {
  not_implemented(__func__);
  return false;
}

// 0 for a control the profile offers; for the Bayer pattern its code, which a monochrome camera
// has none of.
int32_t ZORBASE::IsChipHasFunction(CONTROL_ID id) {
  if (profile() == nullptr) return not_implemented(__func__);
  // The pattern test comes on top of the profile's offer, so models can list the control and still
  // answer -1 when their bayerpattern is 0.
  if (!profile()->offers(id) || (id == CAM_BAYERPATTERN && bayerpattern == 0)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|IsChipHasFunction|%d not available", log_tag(), static_cast<int>(id));
    return -1;
  }
  // Callers must compare with -1, not with 0: an available Bayer pattern of code 3 returns 3,
  // while any other offered control returns 0.
  return id == CAM_BAYERPATTERN ? static_cast<int32_t>(bayerpattern) : 0;
}
int32_t ZORBASE::AutoTempControl(uint64_t, double) { return not_implemented(__func__); }
int32_t ZORBASE::SetChipSpeed(uint64_t, uint32_t) { return not_implemented(__func__); }
// Leaves cambits alone, so the depth taken from the profile stays in use for the lookup table and
// the window key.
int32_t ZORBASE::SetChipBitsMode(uint64_t, uint32_t) { return not_implemented(__func__); }
// The explicit 0 makes this stub report success, though it still logs that nothing was done.
int32_t ZORBASE::SetChipChannels(uint64_t, uint32_t) { return not_implemented(__func__, 0); }
// The conversions of the first-generation readers answer -1 like the other stubs.
int32_t ZORBASE::ConvertDataBIN11(uint8_t*, uint32_t, uint32_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::ConvertDataBIN22(uint8_t*, uint32_t, uint32_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::ConvertDataBIN33(uint8_t*, uint32_t, uint32_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::ConvertDataBIN44(uint8_t*, uint32_t, uint32_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::Send2GuiderPort(uint64_t, uint32_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::SetFocusSetting(uint64_t, uint32_t, uint32_t) { return not_implemented(__func__); }
int32_t ZORBASE::SetInterCamSerialParam(uint64_t, uint32_t) { return not_implemented(__func__); }
int32_t ZORBASE::InterCamSerialTX(uint64_t, char*, uint32_t) { return not_implemented(__func__); }
int32_t ZORBASE::InterCamSerialRX(uint64_t, char*) { return not_implemented(__func__); }
int32_t ZORBASE::Send2OledFast(uint64_t, uint8_t*) { return not_implemented(__func__); }
int32_t ZORBASE::InterCamOledOnOff(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::SetInterCamOledBrightness(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::SendFourLine2InterCamOled(uint64_t, char*, char*, char*, char*) { return not_implemented(__func__); }
int32_t ZORBASE::SendTwoLine2InterCamOled(uint64_t, char*, char*) { return not_implemented(__func__); }
int32_t ZORBASE::SendOneLine2InterCamOled(uint64_t, char*) { return not_implemented(__func__); }
int32_t ZORBASE::GetCameraStatus(uint64_t, uint8_t*) { return not_implemented(__func__); }
int32_t ZORBASE::SendOrder2CFW(uint64_t, char*, uint32_t) { return not_implemented(__func__); }
int32_t ZORBASE::GetCFWStatus(uint64_t, char*) { return not_implemented(__func__); }
// The result is unsigned, so the usual -1 would read as 4294967295 slots; 0 says there are none.
uint32_t ZORBASE::GetCFWSlotsNum(uint64_t) { return 0; }
int32_t ZORBASE::IsCFWPlugged(uint64_t) { return not_implemented(__func__); }
int32_t ZORBASE::ControlShutter(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::GetShutterStatus(uint64_t) { return not_implemented(__func__); }
// The output is not written, so the caller's variable keeps its old content; the -1 is the only
// sign that there is no reading.
int32_t ZORBASE::GetHumidity(uint64_t, double*) { return not_implemented(__func__); }
int32_t ZORBASE::SetTrigerFunction(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::I2C_Write(uint64_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) {
  return not_implemented(__func__);
}
int32_t ZORBASE::I2C_Read(uint64_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) {
  return not_implemented(__func__);
}
int32_t ZORBASE::SetFineTone(uint64_t, uint8_t, uint8_t, uint8_t, uint8_t) { return not_implemented(__func__); }
// Without an override no frame is ever reported as empty, whatever its pixels hold.
bool ZORBASE::IsFrameEmpty(uint8_t*, uint32_t, uint32_t) { return false; }
// Silent and successful, unlike the stubs that log, so calling it on a model without an override
// leaves no trace.
int32_t ZORBASE::NoOpHook() { return 0; }
void ZORBASE::UpdateParameters(uint64_t) {}
int32_t ZORBASE::SetGuideModeOnOff(uint64_t, double) { return not_implemented(__func__); }
uint32_t ZORBASE::GetApproxDDR() { return 0; }
// Returns 0 without writing the sizes or the buffer, and so does GetSingleFrame below; at this
// level 0 does not show that a frame was delivered.
int32_t ZORBASE::GetLiveFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return 0; }
int32_t ZORBASE::GetSingleFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return 0; }
// Named after the FPGA write it stands for.
int32_t ZORBASE::BurstModeStart(uint64_t, uint16_t) { return not_implemented("writeFPGA1"); }
int32_t ZORBASE::BurstModeEnd(uint64_t, uint16_t) { return not_implemented(__func__); }
int32_t ZORBASE::EnableBurstCountFun(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::EnableBurstMode(uint64_t, uint8_t) { return not_implemented(__func__); }
int32_t ZORBASE::ResetFrameCounter(uint64_t) { return not_implemented(__func__); }
// Both share the body of EnableBurstMode.
int32_t ZORBASE::SetBurstIDLE(uint64_t) { return not_implemented("EnableBurstMode"); }
// With the shared name, three operations leave the same line, such as
// "ZORVEX|ZORBASE|EnableBurstMode|Not implemented", and the log cannot tell which one was called.
int32_t ZORBASE::ReleaseBurstIDLE(uint64_t) { return not_implemented("EnableBurstMode"); }
