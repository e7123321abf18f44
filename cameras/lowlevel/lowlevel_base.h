// LowLevelBase: the low-level-command layer on KITECOOLBASE. Every sensor setting travels as one low-level packet
// (request 0xD1) the moment it is set; a single exposure is buffered in the camera's DDR memory and read back on the
// caller's thread; live frames come through the record's stream port. The camera always sends its whole output and the
// region is cut, binned or demosaiced on the host. A model is a constant LowLevelProfile and a thin named class
// (lowlevel_models.cpp); a family with a row window (SASSAFRAS) overrides the geometry hooks.
//
// Settings and InitChipRegs are in lowlevel_base.cpp; exposures, frames and the live restart in lowlevel_frames.cpp;
// the burst bank in burst_mode.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "camera/window.h"
#include "cameras/lowlevel/lowlevel_profile.h"
#include "cameras/usb3/kitecoolbase.h"

namespace zv {

class LowLevelBase : public KITECOOLBASE {
 public:
  // ---- the setter kit ----
  // init_camera, with what the camera was told forgotten before and after: the first depth or rows
  // asked after it go out in full. Singles are taken or refused by the mode it sets the firmware up
  // for (refuses_single).
  int32_t InitChipRegs(uint64_t handle) final;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  // set_depth, unless the stream runs with the depth asked, told by the last request: that one
  // is logged and answers 0 with nothing sent.
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) final;
  int32_t SetDDR(uint64_t handle, double value) override;
  // By the profile's white-balance form.
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  // The fill level while live, kept in its own member and returned whole; never the switch.
  double GetDDR(uint64_t handle) override;

  // ---- geometry: the whole output, the region cut on the host ----
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  uint32_t GetChipMemoryLength() override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  // Forgets the last request too, so that the next SetChipResolution is applied in full.
  int32_t SetZORVEXReadMode(uint64_t handle, uint32_t mode) override;
  // Forgets what the camera was told, then the base's.
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;

  // ---- exposures and frames ----
  // A single exposure is buffered in the DDR memory only by a firmware initialised for single frames: one set up
  // for its stream streams on and leaves the memory empty, so a single would wait for nothing. True, logged, where
  // InitChipRegs set the firmware up for its stream.
  bool refuses_single(const char* op) const override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  // The stops forget what the camera was told: the stream that comes next is set up in full.
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t DisConnectCamera(uint64_t handle) override;
  void UpdateParameters(uint64_t handle) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // ---- burst bank (every call ZORVEX_ERROR; the models with a bank write it first) ----
  int32_t BurstModeStart(uint64_t handle, uint16_t start) override;
  int32_t BurstModeEnd(uint64_t handle, uint16_t end) override;
  int32_t EnableBurstCountFun(uint64_t handle, uint8_t on) override;
  int32_t EnableBurstMode(uint64_t handle, uint8_t on) override;
  int32_t ResetFrameCounter(uint64_t handle) override;
  int32_t SetBurstIDLE(uint64_t handle) override;
  int32_t ReleaseBurstIDLE(uint64_t handle) override;

  const LowLevelProfile& lowlevel_profile() const { return lowlevel_; }
  // The frame pipeline hook that re-aligns a raw frame by the profile's table, for the models' own frame paths.
  static void realign_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw);
  // The last fill level GetDDR read (units of the profile's level form).
  uint32_t ddr_level() const { return ddr_level_.load(); }

 protected:
  explicit LowLevelBase(const LowLevelProfile& profile);
  // A model whose frames take paths or hooks of its own (constant data of the model).
  LowLevelBase(const LowLevelProfile& profile, const FramePipelines& frames);

  // ---- hooks a family with its own geometry or start-up overrides ----
  // What InitChipRegs sends: the layer's skeleton, then init_extras.
  virtual int32_t init_camera(uint64_t handle);
  // A depth request sent as the model takes it (the layer's: the bits policy and A7). A depth
  // takes_depth refuses changes nothing the camera has.
  virtual int32_t set_depth(uint64_t handle, uint32_t bits);
  // Whether the model takes the depth, by its bits policy.
  bool takes_depth(uint32_t bits) const;
  // After the InitChipRegs skeleton: a model's extra requests. The result is InitChipRegs'.
  virtual int32_t init_extras(uint64_t handle);
  // Output width and height of the current read mode (what the camera sends).
  virtual uint32_t output_width() const;
  virtual uint32_t output_height() const;
  // The camera's sensor size for the current read mode, set by InitChipRegs.
  virtual void apply_sensor_size();
  // Right before the DDR read of a single frame (the reader is stopped by then).
  virtual void before_single_read(uint64_t handle);

  // Gain, offset, traffic, then the DDR switch (1.0 in single-frame mode, else the switch kept): the settings
  // InitChipRegs sends again. Results are not consulted.
  void ReapplyParams(uint64_t handle);
  // LowLevelA2 with the rows of a row window, unless this very request was told these rows last and the stream runs
  // with them: every command costs the stream its frame in flight. False, logged, when nothing was sent.
  bool tell_rows(uint64_t handle, const WindowKey& key, uint16_t rows, uint16_t ystart);
  // SetFocusSetting of the models that have one: the USB3 focus geometry, told as the window; the last request is
  // kept (a depth change applies it again).
  int32_t focus_window();
  // Square bins 1 to 4 by the capability of the same key (any other key asks for 1x1); a refused
  // bin leaves the bins as they were. The capability's answer.
  int32_t set_square_bins(uint32_t xbin, uint32_t ybin);
  // Bits as transferred, rounded up to whole bytes.
  uint32_t transfer_bits() const;
  // The current read mode, for the models' gain and geometry.
  uint32_t readmode() const { return read_mode(); }
  // The region: the whole output.
  void whole_output();
  // The white balance that is only stored: the exposure goes again, and its result is returned.
  int32_t keep_white_balance(uint64_t handle, std::atomic<double>& slot, double value);
  // A gain or an offset as the camera takes it: NaN as 0, then within the model's range of `id`
  // (a value moved is logged). The one rule of every model's gain and offset setters.
  double in_range(CONTROL_ID id, double value) const;

  const LowLevelProfile& lowlevel_;

 private:
  // Frame pipeline hooks (static data of the layer).
  static int32_t read_ddr_frame(ZORBASE& camera, uint64_t handle, const FrameSettings& settings,
                                std::span<uint8_t> raw);
  static void single_frame_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw);
  // A live frame of the right length: the re-alignment unless it ran before the check, then the
  // frame number where the model draws it.
  static void live_frame_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw);
  // The layer's frame paths for a model's live switches (constant data).
  static const FramePipelines& frame_pipelines_for(const LivePolicy& live);
  // Whether the output width fits the model's re-alignment (logged when not).
  bool realign_fits(const char* op) const;
  bool realign_fits_now(const char* op) const;
  void send_mode(uint64_t handle);
  // The window of a request in output pixels: the whole output, the region cut from it at the
  // bins (pulled back to the output where it leaves it), the request as the effective area.
  Window plan_region(const WindowKey& key) const;
  // Speed and bits, then ReapplyParams; the first failure of the two.
  int32_t send_settings(uint64_t handle);
  // Logs the burst operation's line (with "Not implemented" as the model logs it).
  void log_burst(const char* op, bool not_implemented) const;
  void write_burst(uint64_t handle, uint8_t request, uint16_t reg, uint16_t value);

  // The live reader runs for the output as it stands.
  bool streaming();
  // The camera's state is unknown: its record of what it was told is forgotten.
  void forget_told();

  std::atomic<uint32_t> ddr_level_{0};
  // InitChipRegs last set the firmware up for its stream (A0 bit 0 clear).
  std::atomic<bool> stream_firmware_{false};
};

}  // namespace zv
