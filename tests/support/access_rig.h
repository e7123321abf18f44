// An open camera in a device record for the tests of the per-camera exports: a test camera on a
// simulated vendor-kit device whose accessory operations record their calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sdk/device_table.h"
#include "support/attached_camera.h"
#include "support/test_camera.h"

namespace zv::test {

// Records each accessory operation as "Name arg ..." and answers `result`.
class AccessoryCamera : public TestCamera {
 public:
  int32_t result = 0;
  double humidity = 0.0;
  std::vector<std::string> accessory_calls() const;

  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t SetInterCamSerialParam(uint64_t handle, uint32_t speed_index) override;
  int32_t InterCamSerialTX(uint64_t handle, char* data, uint32_t length) override;
  int32_t InterCamSerialRX(uint64_t handle, char* buffer) override;
  int32_t InterCamOledOnOff(uint64_t handle, uint8_t on) override;
  int32_t SetInterCamOledBrightness(uint64_t handle, uint8_t brightness) override;
  int32_t SendFourLine2InterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4) override;
  int32_t SendTwoLine2InterCamOled(uint64_t handle, char* line1, char* line2) override;
  int32_t SendOneLine2InterCamOled(uint64_t handle, char* line) override;
  int32_t GetCameraStatus(uint64_t handle, uint8_t* status) override;
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  int32_t IsCFWPlugged(uint64_t handle) override;
  int32_t ControlShutter(uint64_t handle, uint8_t status) override;
  int32_t GetShutterStatus(uint64_t handle) override;
  double GetChipHumidity(uint64_t handle) override;
  int32_t I2C_Write(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) override;
  int32_t I2C_Read(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e) override;

 private:
  int32_t note(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The states a record can be in as the refusal rules see it.
enum class RecordState { Open, Closed, Removed, Unknown, Null };

// An AccessoryCamera, open in record 0, on the library clock sped up.
class AccessRig {
 public:
  AccessRig();
  AccessoryCamera& camera() { return *camera_; }
  CyDev& record() { return cydev[0]; }
  // The handle to pass for a state; puts the record into that state.
  uint64_t handle_for(RecordState state);

  AttachedCamera attached;

 private:
  AccessoryCamera* camera_;
};

}  // namespace zv::test
