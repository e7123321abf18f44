// PINE (4057): a cooled colour camera on the low-level-command layer with a 2496 x 2080 output, its
// 2456 x 2068 image 8 columns in and 12 rows down (32 trim columns on the right). Its profile and
// constructor sit with the other models in lowlevel_models.cpp; this file holds what only PINE
// does: the order of InitChipRegs, the areas of its bins, its geometry (the whole output for a
// single frame, a row window the camera reads by LowLevelA2 while live), its DDR read options and
// the stripe it blanks inside the right trim.
#pragma once

#include <cstdint>
#include <span>

#include "camera/ddr_reader.h"
#include "camera/frame_pipeline.h"
#include "camera/window.h"
#include "cameras/lowlevel/live_row_window.h"
#include "cameras/lowlevel/lowlevel_base.h"

namespace zv::lowlevel {

// Live, 12 rows more than the region, the image 12 rows down and 8 columns in.
inline constexpr LiveRowRules kPineLiveRows{.width = 2496, .extra_rows = 12, .image_top = 12, .image_left = 8};

}  // namespace zv::lowlevel

namespace zv {

inline constexpr DdrReadTexts kDdrPineTexts{
    .function = "GetSingleFrame",
    .fill = "Data In DDR",
    .settle = "wait stable",
    .level_after = "DDR Data Remain",
    .no_head = " Image Head Detector: No image head found, now try to do global search for rawarray to seek image "
               "head"};

// PINE's own loop: the fill counted at the frame's own bytes a pixel (as GARNET's), 30 pieces read
// beyond the level left after the packets, a packet-end head below 4,096,000 clears the frame, the head
// searched for after the long cue when no packet ended in one; the capture is left running and no
// date is read.
inline constexpr DdrReadOptions kDdrPine{.frames = 1,
                                         .kp1 = 1,
                                         .kp2 = -30,
                                         .ddr_unit = 2048,
                                         .frame_end = true,
                                         .level_format = DdrLevelFormat::Bytes3,
                                         .target_margin = 110,
                                         .head_search = true,
                                         .stop_capture = false,
                                         .firmware_date = false,
                                         .quit_in_wait_returns = true,
                                         .missing_head_beep_ms = 1000,
                                         .texts = &kDdrPineTexts,
                                         .keep_from = 4096000,
                                         .target_above = 110,
                                         .target_floor = 10,
                                         .small_target = 2000};

// Pixels 2472 to 2479 of every row (inside the right trim) of a single frame, at the frame's own
// bytes a pixel.
void pine_blank_stripe(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw);

}  // namespace zv

class PINE : public zv::LowLevelBase {
 public:
  PINE();  // lowlevel_models.cpp

  // Single frames: the whole output, the region cut on the host. Live: the row window.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  // 1x1 and 2x2 set the areas of that bin; any other pair gives 1x1, areas left alone.
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;

 protected:
  // A0, speed, the region at the current size, bits; the first failure is returned. In live mode
  // the sensor shrinks to the image: a size that no longer fits takes the whole sensor.
  int32_t init_camera(uint64_t handle) override;

 private:
  void set_bin_areas(uint32_t bin);
};
