// LAUREL (4054): a cooled colour camera with a 4212 x 2850 output on the low-level command set.
// Gain and white balance travel together in one LowLevelA4, the DDR buffer is switched with
// LowLevelA9 flags, and a single frame is read out of the DDR memory in 512-byte level units,
// behind a 32-byte header, with the rows of each pair sent the other way round. Live frames are a
// row window (laurel_window.h) through the stream reader, with automatic exposure, focus, lookup
// table and white balance; a region or depth change while live sets the reader up again, since
// the camera sends the new rows or depth at once.
//
// Settings, InitChipRegs and the window are in laurel.cpp; exposures and frames in
// laurel_frames.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "camera/window.h"
#include "cameras/lowlevel/lowlevel_base.h"

class LAUREL : public zv::LowLevelBase {
 public:
  LAUREL();

  // Offset, the three white-balance values and the gain again; never the exposure.
  int32_t ReSetParams2cam(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;

  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  // singleframestatus is left as the exposure set it.
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The exposure last asked for, before the 50 us floor.
  double last_exposure() const { return lastexposure_.load(); }

 protected:
  int32_t init_camera(uint64_t handle) override;
  // 8 or 16, then the traffic again; anything else is refused with the bits unchanged.
  int32_t set_depth(uint64_t handle, uint32_t bits) override;

 private:
  // The one A4 of gain and white balance, from the values as they stand.
  void send_gain_and_white_balance(uint64_t handle);
  int32_t store_and_send(uint64_t handle, std::atomic<double>& setting, double value);
  // Applies the window of a request; false when it leaves the sensor.
  bool apply_request(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // The single-frame start-up's flush: a frame the DDR may hold from before is read and thrown
  // away. Its fill wait is bounded, so that a camera with nothing exposed does not hold
  // InitChipRegs up.
  void flush_frame(uint64_t handle);

  // The frame pipeline's hooks (static data of the class).
  static void blank_and_swap(ZORBASE& camera, const zv::FrameSettings& settings, std::span<uint8_t> raw);
  static void swap_rows(ZORBASE& camera, const zv::FrameSettings& settings, std::span<uint8_t> raw);
  static const zv::FramePipelines kFrames;

  std::atomic<double> lastexposure_{0.0};
  // The region the application last asked for and the mode it asked in (under the settings lock):
  // InitChipRegs forgets what the camera was told, never this.
  std::optional<zv::WindowKey> asked_;
};
