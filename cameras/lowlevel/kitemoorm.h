// KITEMOORM (4036): a cooled monochrome 2048 x 2048 camera on the low-level-command layer that streams every frame,
// single frames included, through the record's stream port (no DDR read). Its firmware takes short packets under the
// low-level request (2 bytes for start-up and depth, 6 for exposure, gain and offset), its gain is a table of 25
// rows, and both getters put the 16 readout channels back in order by the depth it was asked for.
#pragma once

#include <cstdint>

#include "camera/said_once.h"
#include "cameras/lowlevel/lowlevel_base.h"

class KITEMOORM : public zv::LowLevelBase {
 public:
  // The gain table's rows: the whole part of the gain, clamped to 0..24.
  struct GainRow {
    uint8_t coarse;
    uint8_t fine;
  };
  static GainRow gain_row(double gain);

  KITEMOORM();

  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  // The stream restarts for the depth cambits asks (8, or 14 in 16-bit words), with the FPGA's depth register.
  void UpdateParameters(uint64_t handle) override;
  // KITEBASE's: the stream carries the frames, so a single is taken in either stream mode and never refused.
  int32_t BeginSingleExposure(uint64_t handle) override;
  bool refuses_single(const char* /*op*/) const override { return false; }
  int32_t BeginLiveExposure(uint64_t handle) override;

 protected:
  // The A0 short packet alone; cambits to 8.
  int32_t init_camera(uint64_t handle) override;
  int32_t set_depth(uint64_t handle, uint32_t bits) override;

 private:
  // That the exposure asked is shortened, said once for it (under the settings lock).
  zv::SaidOnce<double> shortened_said_;
};
