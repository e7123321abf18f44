// HELIODOLOMITE: the CCD class without USB input or output whose slots differ from its kind's:
// its setters store and answer -1, its bin and strip calls change nothing, and its single frame
// is a picture decoded from its frame buffer (which nothing fills).
#pragma once

#include <cstdint>

#include "cameras/ccd/skeleton_ccd.h"

namespace zv::ccd {
const SkeletonProfile& heliodolomite_profile();
}  // namespace zv::ccd

class HELIODOLOMITE : public zv::ccd::SkeletonCcd {
 public:
  HELIODOLOMITE();
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double value) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  // ZORVEX_ERROR unless the frame buffer decodes to a grey picture of exactly the frame's size.
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
};
