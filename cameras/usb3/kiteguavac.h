// KITEGUAVAC (type 4031): a USB3 colour camera of 1952 x 1237 pixels standing directly on
// ZORBASE. The library keeps its geometry, depth, focus strip and control values, but programs
// no exposure and reads no frame: both frame getters refuse with ZORVEX_ERROR. Its controls and
// ranges come from its profile; it keeps no mosaic, so its memory and demosaic are a mono camera's.
#pragma once

#include <cstdint>

#include "camera/zorbase.h"

class KITEGUAVAC : public ZORBASE {
 public:
  KITEGUAVAC();

  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  // The profile's answers; CAM_BAYERPATTERN the camera's fixed code, though no mosaic is kept.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
};
