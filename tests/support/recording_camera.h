// The recording camera double. Every virtual operation it is called with is noted, by name and in
// order, in operations(). The operations the exported API forwards to are answered from the table
// of results (getters answer their result as a double) and kept with their arguments in calls(),
// from which tests of the exports read which operation an export reached; every other operation
// runs its ordinary body.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/test_camera.h"

namespace zv::test {

// Overrides fall into two groups with different bodies. Those up to InitChipRegs go through
// record, which supplies the return value, so a test can make them fail or report a chosen number.
// Those from InitCmos on go through note and then TestCamera, so their results and side effects
// are the ordinary ones. When an operation is moved from one group to the other, its definition
// must move between the two source files as well, or it is defined twice or not at all.
class RecordingCamera : public TestCamera {
 public:
  // The profile is taken by value and moved into TestCamera, so a test can pass a temporary or
  // change its own copy first. Without an argument the camera has the full profile.
  explicit RecordingCamera(TestCameraProfile profile = full_profile()) : TestCamera(std::move(profile)) {}

  // What the camera answers for CAM_BAYERPATTERN when it offers it: its pattern code.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // Gives back the result from the table only; nothing is written through camhandle, so a caller
  // that needs a handle must already have one.
  int32_t ConnectCamera(uint64_t file, uint64_t* camhandle) override;
  int32_t DisConnectCamera(uint64_t handle) override;
  // The value is kept as the call's argument, but the handle is not, so calls() cannot tell which
  // handle a setter was given.
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  // Getters record an empty argument text and report the number set for their own name, not the
  // value last passed to the matching setter: after SetChipWBRed with 40, GetChipWBRed still
  // answers from the table.
  double GetChipWBRed(uint64_t handle) override;
  double GetChipWBBlue(uint64_t handle) override;
  double GetChipWBGreen(uint64_t handle) override;
  double GetChipExposeTime(uint64_t handle) override;
  double GetChipGain(uint64_t handle) override;
  double GetChipOffset(uint64_t handle) override;
  double GetChipSpeed(uint64_t handle) override;
  double GetChipUSBTraffic(uint64_t handle) override;
  double GetChipBitsMode(uint64_t handle) override;
  double GetChipCoolTemp(uint64_t handle) override;
  double GetChipCoolPWM(uint64_t handle) override;
  double GetChipTargetTemp(uint64_t handle) override;
  // These commands only record their argument and return; no cooling, timing or noise setting of
  // the camera changes.
  int32_t DeChipRowNoise(uint64_t handle, uint32_t on) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SetRemainingTimesLength(uint64_t handle, double microseconds) override;
  // Keeps the first byte of the order, as a number from 0 to 255, and the length; the bytes after
  // the first are not recorded.
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  // Writes the character set with cfw_status.
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  // The result is an int32_t in the table, so a negative one comes out as a large unsigned count.
  uint32_t GetCFWSlotsNum(uint64_t handle) override;
  double GetChipHumidity(uint64_t handle) override;
  int32_t SetGuideModeOnOff(uint64_t handle, double value) override;
  double GetDDR(uint64_t handle) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  int32_t SetFineTone(uint64_t handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  // The trigger and burst operations are recorded one by one, so a test can check both the order
  // in which an export calls them and the numbers it passes.
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override;
  int32_t BurstModeStart(uint64_t handle, uint16_t start) override;
  int32_t BurstModeEnd(uint64_t handle, uint16_t end) override;
  int32_t EnableBurstCountFun(uint64_t handle, uint8_t on) override;
  int32_t EnableBurstMode(uint64_t handle, uint8_t on) override;
  int32_t ResetFrameCounter(uint64_t handle) override;
  int32_t SetBurstIDLE(uint64_t handle) override;
  int32_t ReleaseBurstIDLE(uint64_t handle) override;
  double GetReadingProgress(uint64_t handle) override;
  // The one operation that is recorded and also runs its ordinary body, which happens only when
  // the result from the table is 0. Setting a non-zero result makes initialisation fail at this
  // step.
  int32_t InitChipRegs(uint64_t handle) override;

  // The other operations run the body the camera would have without the double, noted in
  // operations() (recording_camera_base_calls.cpp).
  int32_t InitCmos(uint64_t handle) override;
  // From here on only the name is noted; the arguments do not appear in calls().
  int32_t AllocImageBuffers(int32_t index) override;
  int32_t ReSetParams2cam(uint64_t handle) override;
  double GetConstantOne() override;
  int32_t CorrectWH() override;
  // Since the ordinary body runs, starting or cancelling an exposure has its usual effect on the
  // camera's state, and other virtual operations that body calls on this object reach these
  // overrides in turn.
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  uint32_t GetChipMemoryLength() override;
  bool IsSupportHighSpeed() override;
  int32_t SetChipChannels(uint64_t handle, uint32_t channels) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  // The frame pointer is passed on as it is, so the body works on the caller's own buffer and not
  // on a copy.
  int32_t ConvertDataBIN11(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t ConvertDataBIN22(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t ConvertDataBIN33(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t ConvertDataBIN44(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t StopRemainingTimesCount(uint64_t handle) override;
  uint32_t ExposureRemaining(uint64_t handle) override;
  int32_t StartRemainingTimesCount(uint64_t handle) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t SetInterCamSerialParam(uint64_t handle, uint32_t speed_index) override;
  // The data is handed on but not kept, so a test that checks the bytes sent has to look beyond
  // this double's notes.
  int32_t InterCamSerialTX(uint64_t handle, char* data, uint32_t length) override;
  int32_t InterCamSerialRX(uint64_t handle, char* buffer) override;
  int32_t Send2OledFast(uint64_t handle, uint8_t* data) override;
  int32_t InterCamOledOnOff(uint64_t handle, uint8_t on) override;
  int32_t SetInterCamOledBrightness(uint64_t handle, uint8_t brightness) override;
  int32_t SendFourLine2InterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4) override;
  int32_t SendTwoLine2InterCamOled(uint64_t handle, char* line1, char* line2) override;
  int32_t SendOneLine2InterCamOled(uint64_t handle, char* line) override;
  int32_t GetCameraStatus(uint64_t handle, uint8_t* status) override;
  int32_t IsCFWPlugged(uint64_t handle) override;
  int32_t ControlShutter(uint64_t handle, uint8_t status) override;
  int32_t GetShutterStatus(uint64_t handle) override;
  int32_t GetHumidity(uint64_t handle, double* humidity) override;
  // The five values after the handle are passed on in the same positions; b, c and e share a type,
  // so swapping them would still compile.
  int32_t I2C_Write(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) override;
  int32_t I2C_Read(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) override;
  bool IsFrameEmpty(uint8_t* frame, uint32_t width, uint32_t height) override;
  int32_t NoOpHook() override;
  void UpdateParameters(uint64_t handle) override;
  int32_t GetFWVersion(uint64_t handle, uint8_t* buffer) override;
  uint32_t GetApproxDDR() override;
  int32_t SetOnOffFlag(uint64_t handle, double value) override;
  int32_t GetZORVEXNumberOfReadModes(uint64_t handle, uint32_t* count) override;
  int32_t GetZORVEXReadModeResolution(uint64_t handle, uint32_t mode, uint32_t* width, uint32_t* height) override;
  int32_t GetZORVEXReadModeName(uint64_t handle, uint32_t mode, char* name) override;
  int32_t SetZORVEXReadMode(uint64_t handle, uint32_t mode) override;
  int32_t GetZORVEXReadMode(uint64_t handle, uint32_t* mode) override;
  // The output pointers go straight to the ordinary body, which alone decides what is written
  // through them and when.
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels, uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels, uint8_t* buffer) override;

  // Public so that a test can change it before the call. It is the character '3', not the number
  // 3.
  char cfw_status = '3';

 private:
  // Results are held as int32_t and widened to double, which is exact: 25 becomes 25.0. A getter
  // can therefore not be made to answer a fraction such as 0.5.
  double answer(const std::string& op) { return record(op, ""); }
};

}  // namespace zv::test
