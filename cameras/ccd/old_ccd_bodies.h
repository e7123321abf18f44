// The operation bodies of the old CCD family, written once over a camera and its CcdProfile: the
// setters, InitChipRegs, the exposure start, the cancels and trigger, the geometry operations and
// the frame read. The camera classes (old_ccd_camera.h) forward their virtual operations here,
// whichever base they stand on.
#pragma once

#include <cstdint>
#include <optional>

#include "cameras/ccd/ccd_modes.h"
#include "cameras/ccd/ccd_profile.h"
#include "image/frame_view.h"
#include "cameras/ccd/readout_conversion_table.h"

class ZORBASE;

namespace zv::ccd {

// A raw frame a model lays out itself instead of the register packet's readout: `packets` bulk
// packets of `packet_bytes`, the first after the exposure of `exposure_ms`; `header_bytes` of
// header, then a width x height image of `bits` samples with nothing to convert. The delivered
// region is the camera's region moved by (x, y) into that image, or `region` when given.
struct RawFrameSource {
  uint32_t packet_bytes = 0;
  uint32_t packets = 1;
  uint32_t exposure_ms = 0;
  uint32_t header_bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 8;
  uint32_t x = 0;
  uint32_t y = 0;
  std::optional<image::Region> region = std::nullopt;
};
// Taken under the settings lock with the frame's other settings.
using RawFrameSourceOf = RawFrameSource (*)(const ZORBASE& camera);

class OldCcdBodies {
 public:
  OldCcdBodies(ZORBASE& camera, const CcdProfile& profile);

  // The constructor values of the model and the register block.
  void construct();

  int32_t set_gain(uint64_t handle, double gain);
  int32_t set_offset(uint64_t handle, double offset);
  int32_t set_exposure(uint64_t handle, double microseconds);
  int32_t set_speed(uint64_t handle, uint32_t speed);
  int32_t set_bits(uint32_t bits);
  // The family's InitChipRegs bodies (not kBaseBins, which runs ZORBASE's).
  int32_t init_chip_regs(uint64_t handle);
  // camtime as the microseconds a re-apply hands the exposure setter.
  double exposure_us() const;
  // camtime as the whole milliseconds of ExpTime.
  uint32_t exposure_ms() const;

  // The camera is armed by its caller first.
  int32_t begin_single_exposure(uint64_t handle);
  // [0x00, 0], or with `readout` [0xFF, 0]; a readout cancel disarms the camera first.
  int32_t cancel(uint64_t handle, bool readout);
  int32_t trigger(uint64_t handle, uint8_t on);
  // HOLLYS's shutter request: 0 closed, 1 open, 2 any other status; ShutterMode goes with the next packet.
  int32_t control_shutter(uint64_t handle, uint8_t status);

  int32_t set_bin_mode(uint64_t handle, uint32_t xbin, uint32_t ybin);
  int32_t set_resolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  bool has_focus_strip() const;
  int32_t set_focus(uint64_t handle, uint32_t focusy);

  // `source`: the model's own raw frame; null, the register packet's readout.
  int32_t get_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                           uint8_t* buffer, RawFrameSourceOf source = nullptr);

  // A copy of ccdreg as a register packet with the current psize; totalp and patchnumber follow.
  int32_t send_registers(uint64_t handle);
  // CAM_BAYERPATTERN's answer where the model gives one other than bayerpattern.
  const CcdProfile& profile() const { return profile_; }
  // The conversion of the current bins (read under the settings lock); null: the readout is
  // passed on as read.
  const Conversion* conversion() const;

 private:
  const char* tag() const { return profile_.model.log_tag(); }
  void log_operation(const char* operation, const char* when) const;
  int32_t init_chip_regs_body(uint64_t handle);
  void apply_row_readout(const ModeRow& row);
  void apply_areas(const ModeRow& row, bool effective, bool overscan);
  void reset_registers();
  void read_temperature(uint64_t handle);
  int32_t ginkgo_focus(uint64_t handle, uint32_t focusy);
  int32_t set_skip_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // Writes the mode an update selects, ending a strip; false where it selects none.
  bool apply_bin_mode(const BinModeUpdate& u);
  // The mode of the bins last asked, which a window after a strip goes back to.
  BinModeUpdate asked_mode() const;
  // The state a window is planned and checked in: the camera's, or while a strip is in force the
  // mode of the bins last asked rather than the strip's bins and 200 lines.
  ChipState window_state() const;
  // A window ends a strip: the mode of the bins last asked comes back before it is planned.
  void end_strip_for_window();
  // A geometry change ends a strip: its fast speed and shortened exposure go back to the frame's.
  void leave_strip();

  ZORBASE& cam_;
  const CcdProfile& profile_;
  const ModelConversions* conversions_;
  // Under the settings lock.
  bool in_strip_ = false;
  bool strip_shortened_ = false;
};

}  // namespace zv::ccd
