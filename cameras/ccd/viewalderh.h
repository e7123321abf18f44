// VIEWALDERH: a 640 x 480 camera of the VitaCCD protocol. Its 12-byte register block goes out
// with each window; gain and exposure are short interrupt commands; a frame is one bulk packet of
// a 692 x 504 readout behind a header, of which the 640 x 480 image at (32, 12) is the picture.
// The family's cancels and offset setter are kept.
#pragma once

#include <cstdint>

#include "cameras/ccd/old_ccd_camera.h"
#include "cameras/ccd/zoroldbase.h"

namespace zv::ccd {

// The exposure as the camera takes it: c whole milliseconds and k lines.
struct VitaExposure {
  uint32_t c = 0;
  uint32_t k = 0;
};
// For the block's speed byte (offset 7) and mode byte (offset 9).
VitaExposure vita_exposure(double microseconds, uint8_t speed_byte, uint8_t mode_byte);

// The gain commands: digital and analog values, or nothing for a gain that does not map.
struct VitaGain {
  uint8_t digital = 0;
  uint16_t analog = 0;
};
bool vita_gain(double gain, VitaGain& out);

}  // namespace zv::ccd

class VIEWALDERH : public zv::ccd::OldCcdCamera<ZOROLDBASE> {
 public:
  VIEWALDERH();

  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;

 private:
  int32_t begin(uint64_t handle);
};
