// VIEWWILLOWE (type 1006, on WinUSB): a colour 1280 x 1024 camera standing directly on ZORBASE.
// Its sensor has 8-bit registers written one by one through the firmware; the window timing
// goes as a 64-byte block, white balance and the window start/stop as short interrupt-out
// messages. The library programs the camera but reads no frame from it: both frame getters
// refuse and leave the caller's buffer alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "camera/zorbase.h"

class VIEWWILLOWE : public ZORBASE {
 public:
  VIEWWILLOWE();

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  // True when the width x height bytes of the frame are all zero (or there are none).
  bool IsFrameEmpty(uint8_t* frame, uint32_t width, uint32_t height) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 private:
  // One sensor register through the firmware (0xB8).
  int32_t SetSensorReg(uint64_t handle, uint8_t reg, uint8_t value);
  // A message on the interrupt-out endpoint.
  int32_t send_message(uint64_t handle, std::span<const uint8_t> message);
  // [0x03, R, G, G, B] from the stored white balance.
  int32_t send_white_balance(uint64_t handle);
  int32_t set_white_balance(uint64_t handle, const char* op, const char* name, std::atomic<double>& stored,
                            double value);
};
