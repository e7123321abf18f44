// The recording camera's operations that keep their ordinary body: each is noted, then runs it.
#include "support/recording_camera.h"

namespace zv::test {

// Defines one override. Params and Args carry their own parentheses, so the commas inside them do
// not split the macro's arguments. For SetStreamMode it yields a body that calls
// note("SetStreamMode") and returns TestCamera::SetStreamMode(handle, mode). The note comes first,
// so an operation is listed before those its body calls. The TestCamera:: qualifier turns off
// virtual dispatch; without it the override would call itself without end. Args must name the
// parameters in order. The form also suits void, as UpdateParameters shows, and each use needs a
// matching declaration in the class.
#define ZV_PASS_THROUGH(Result, Name, Params, Args) \
  Result RecordingCamera::Name Params {             \
    note(#Name);                                    \
    return TestCamera::Name Args;                   \
  }

// clang-format off
ZV_PASS_THROUGH(int32_t, InitCmos, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, AllocImageBuffers, (int32_t index), (index))
ZV_PASS_THROUGH(int32_t, ReSetParams2cam, (uint64_t handle), (handle))
ZV_PASS_THROUGH(double, GetConstantOne, (), ())
ZV_PASS_THROUGH(int32_t, CorrectWH, (), ())
ZV_PASS_THROUGH(int32_t, BeginSingleExposure, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, CancelExposing, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, CancelExposingAndReadout, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, BeginLiveExposure, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, StopLiveExposure, (uint64_t handle), (handle))
ZV_PASS_THROUGH(uint32_t, GetChipMemoryLength, (), ())
ZV_PASS_THROUGH(bool, IsSupportHighSpeed, (), ())
ZV_PASS_THROUGH(int32_t, SetChipChannels, (uint64_t handle, uint32_t channels), (handle, channels))
ZV_PASS_THROUGH(int32_t, SetChipBinMode, (uint64_t handle, uint32_t xbin, uint32_t ybin), (handle, xbin, ybin))
ZV_PASS_THROUGH(int32_t, ConvertDataBIN11, (uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra), (frame, width, height, extra))
ZV_PASS_THROUGH(int32_t, ConvertDataBIN22, (uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra), (frame, width, height, extra))
ZV_PASS_THROUGH(int32_t, ConvertDataBIN33, (uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra), (frame, width, height, extra))
ZV_PASS_THROUGH(int32_t, ConvertDataBIN44, (uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra), (frame, width, height, extra))
ZV_PASS_THROUGH(int32_t, Send2GuiderPort, (uint64_t handle, uint32_t direction, uint16_t duration_ms), (handle, direction, duration_ms))
ZV_PASS_THROUGH(int32_t, SetFocusSetting, (uint64_t handle, uint32_t focusx, uint32_t focusy), (handle, focusx, focusy))
ZV_PASS_THROUGH(int32_t, StopRemainingTimesCount, (uint64_t handle), (handle))
ZV_PASS_THROUGH(uint32_t, ExposureRemaining, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, StartRemainingTimesCount, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, SetStreamMode, (uint64_t handle, uint8_t mode), (handle, mode))
ZV_PASS_THROUGH(int32_t, SetInterCamSerialParam, (uint64_t handle, uint32_t speed_index), (handle, speed_index))
ZV_PASS_THROUGH(int32_t, InterCamSerialTX, (uint64_t handle, char* data, uint32_t length), (handle, data, length))
ZV_PASS_THROUGH(int32_t, InterCamSerialRX, (uint64_t handle, char* buffer), (handle, buffer))
ZV_PASS_THROUGH(int32_t, Send2OledFast, (uint64_t handle, uint8_t* data), (handle, data))
ZV_PASS_THROUGH(int32_t, InterCamOledOnOff, (uint64_t handle, uint8_t on), (handle, on))
ZV_PASS_THROUGH(int32_t, SetInterCamOledBrightness, (uint64_t handle, uint8_t brightness), (handle, brightness))
ZV_PASS_THROUGH(int32_t, SendFourLine2InterCamOled, (uint64_t handle, char* line1, char* line2, char* line3, char* line4), (handle, line1, line2, line3, line4))
ZV_PASS_THROUGH(int32_t, SendTwoLine2InterCamOled, (uint64_t handle, char* line1, char* line2), (handle, line1, line2))
ZV_PASS_THROUGH(int32_t, SendOneLine2InterCamOled, (uint64_t handle, char* line), (handle, line))
ZV_PASS_THROUGH(int32_t, GetCameraStatus, (uint64_t handle, uint8_t* status), (handle, status))
ZV_PASS_THROUGH(int32_t, IsCFWPlugged, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, ControlShutter, (uint64_t handle, uint8_t status), (handle, status))
ZV_PASS_THROUGH(int32_t, GetShutterStatus, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, GetHumidity, (uint64_t handle, double* humidity), (handle, humidity))
ZV_PASS_THROUGH(int32_t, I2C_Write, (uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e), (handle, a, b, c, d, e))
ZV_PASS_THROUGH(int32_t, I2C_Read, (uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e), (handle, a, b, c, d, e))
ZV_PASS_THROUGH(bool, IsFrameEmpty, (uint8_t* frame, uint32_t width, uint32_t height), (frame, width, height))
ZV_PASS_THROUGH(int32_t, NoOpHook, (), ())
ZV_PASS_THROUGH(void, UpdateParameters, (uint64_t handle), (handle))
ZV_PASS_THROUGH(int32_t, GetFWVersion, (uint64_t handle, uint8_t* buffer), (handle, buffer))
ZV_PASS_THROUGH(uint32_t, GetApproxDDR, (), ())
ZV_PASS_THROUGH(int32_t, SetOnOffFlag, (uint64_t handle, double value), (handle, value))
ZV_PASS_THROUGH(int32_t, GetZORVEXNumberOfReadModes, (uint64_t handle, uint32_t* count), (handle, count))
ZV_PASS_THROUGH(int32_t, GetZORVEXReadModeResolution, (uint64_t handle, uint32_t mode, uint32_t* width, uint32_t* height), (handle, mode, width, height))
ZV_PASS_THROUGH(int32_t, GetZORVEXReadModeName, (uint64_t handle, uint32_t mode, char* name), (handle, mode, name))
ZV_PASS_THROUGH(int32_t, SetZORVEXReadMode, (uint64_t handle, uint32_t mode), (handle, mode))
ZV_PASS_THROUGH(int32_t, GetZORVEXReadMode, (uint64_t handle, uint32_t* mode), (handle, mode))
ZV_PASS_THROUGH(int32_t, GetLiveFrame, (uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels, uint8_t* buffer), (handle, width, height, bpp, channels, buffer))
ZV_PASS_THROUGH(int32_t, GetSingleFrame, (uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels, uint8_t* buffer), (handle, width, height, bpp, channels, buffer))
// clang-format on

#undef ZV_PASS_THROUGH

}  // namespace zv::test
