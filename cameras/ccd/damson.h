// DAMSON: a 1280 x 1024 monochrome guide camera that takes its own 18-byte parameter block
// (0x13) instead of the family's register packet, exposes on request 0x12 when the frame is asked
// for and sends the whole sensor as one bulk packet; the window is cut on the host. The family's
// cancels, offset and speed setters and wheel are kept.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "camera/said_once.h"
#include "cameras/ccd/old_ccd_camera.h"
#include "cameras/ccd/zoroldbase.h"

namespace zv::ccd {

// The gain register value for a gain of 0..100: row 0 is 0, rows 1..73 the sensor's table.
uint16_t damson_gain_value(int32_t gain);

// The parameter block for a w x h frame at an integer gain, and the bytes of the frame it asks for.
struct DamsonParameters {
  std::array<uint8_t, 18> block{};
  uint32_t framebytes = 0;
};
DamsonParameters damson_parameters(uint32_t width, uint32_t height, int32_t gain);

// The exposure request's wValue: whole milliseconds, held at 65535 above 65.535 s.
struct DamsonExposure {
  uint16_t ms = 0;
  bool saturated = false;
};
DamsonExposure damson_exposure(double microseconds);

// The exposure, then the gain, through the camera's setters (also MICAAD's re-apply): the first
// non-zero result.
int32_t reapply_exposure_then_gain(ZORBASE& camera, uint64_t handle);

}  // namespace zv::ccd

class DAMSON : public zv::ccd::OldCcdCamera<ZOROLDBASE> {
 public:
  DAMSON();

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t ReSetParams2cam(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The raw frame's bytes the last block asked for; read by a frame read on another thread.
  std::atomic<uint32_t> framebytes{0};

 private:
  // The block for the full sensor at the current gain, under the settings lock.
  int32_t set_parameters(uint64_t handle);

  // That the exposure asked is longer than the camera holds, said once for it (under the settings lock).
  zv::SaidOnce<double> longest_said_;
};
