// OSAGE (4060): a large-format low-level-command camera whose output is the requested size times
// the bins from the sensor's origin (nothing tells the camera the region), whose exposure starts on
// FPGA register pulses instead of LowLevelA6, and whose live frames get their frame number drawn
// in. Its settings, DDR read and live path are the layer's under its profile
// (lowlevel_models.cpp); this is only the code it has of its own.
#pragma once

#include <cstdint>

#include "camera/ddr_reader.h"
#include "cameras/lowlevel/lowlevel_base.h"

namespace zv {

// The single frame's DDR read: the level in 4-byte units, the fill estimated at 2 bytes a pixel
// whatever the depth, the first cycle's packets scaled by 10748 / 10766, register 98 back to 0 as
// the transfer starts, a head only clearing the frame below 81,920,000 bytes of the stream, and a
// search with the long cue when no packet ended in a head.
inline constexpr DdrReadTexts kDdrOsageTexts{.function = "GetSingleFrame",
                                             .fill = "Data In DDR",
                                             .settle = "wait stable",
                                             .level_after = "DDR remain after usb read (UNIT:4BYTE)",
                                             .no_head = "HEAD NOT FOUND"};
inline constexpr DdrReadOptions kDdrOsage{.frames = 1,
                                          .kp1 = 1,
                                          .kp2 = 0,
                                          .ddr_unit = 4,
                                          .frame_end = true,
                                          .level_format = DdrLevelFormat::Raw32,
                                          .target_margin = 56320,
                                          .head_search = true,
                                          .stop_capture = false,
                                          .firmware_date = false,
                                          .quit_in_wait_returns = true,
                                          .missing_head_beep_ms = 1000,
                                          .texts = &kDdrOsageTexts,
                                          .keep_from = 81920000,
                                          .target_above = 56320,
                                          .target_floor = 5120,
                                          .small_target = 1024000,
                                          .packets_num = 10748,
                                          .packets_den = 10766,
                                          .fpga98_off = true};

}  // namespace zv

class OSAGE : public zv::LowLevelBase {
 public:
  OSAGE();

  // CAM_BAYERPATTERN answers the pattern (0: monochrome, which reads as offered).
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // The origin window: refused when bins x the request leaves the sensor; nothing is sent.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  // The 1000 Hz cue, then the register pulses with their pauses.
  int32_t BeginSingleExposure(uint64_t handle) override;

 protected:
  // Single-frame mode settles 400 ms after its one A0.
  int32_t init_extras(uint64_t handle) override;
  // 8 or 16 (LowLevelA7), anything else changes nothing; then the remembered region again, if any.
  int32_t set_depth(uint64_t handle, uint32_t bits) override;
};
