// A test camera that records every operation the exported API forwards to and answers from the
// table of results (getters answer their result as a double). Tests of the exports read from its
// calls which operation an export reached, with which arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/test_camera.h"

namespace zv::test {

class RecordingCamera : public TestCamera {
 public:
  explicit RecordingCamera(TestCameraProfile profile = full_profile()) : TestCamera(std::move(profile)) {}

  // What the camera answers for CAM_BAYERPATTERN when it offers it: its pattern code.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t ConnectCamera(uint64_t file, uint64_t* camhandle) override;
  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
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
  int32_t DeChipRowNoise(uint64_t handle, uint32_t on) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SetRemainingTimesLength(uint64_t handle, double microseconds) override;
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  // Writes the character set with cfw_status.
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  uint32_t GetCFWSlotsNum(uint64_t handle) override;
  double GetChipHumidity(uint64_t handle) override;
  int32_t SetGuideModeOnOff(uint64_t handle, double value) override;
  double GetDDR(uint64_t handle) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  int32_t SetFineTone(uint64_t handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override;
  int32_t BurstModeStart(uint64_t handle, uint16_t start) override;
  int32_t BurstModeEnd(uint64_t handle, uint16_t end) override;
  int32_t EnableBurstCountFun(uint64_t handle, uint8_t on) override;
  int32_t EnableBurstMode(uint64_t handle, uint8_t on) override;
  int32_t ResetFrameCounter(uint64_t handle) override;
  int32_t SetBurstIDLE(uint64_t handle) override;
  int32_t ReleaseBurstIDLE(uint64_t handle) override;
  double GetReadingProgress(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;

  char cfw_status = '3';

 private:
  double answer(const std::string& op) { return record(op, ""); }
};

}  // namespace zv::test
