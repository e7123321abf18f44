// KITECOMMON: the generic USB3 camera (type 4046). The library programs nothing in it: exposure,
// gain, offset and white balance are kept as values only, and the geometry set on the host only
// tells the reader what frame size to accept, always taken from the origin of the streamed frame.
// Its live frames carry their frame number, which is drawn into each raw frame as text.
#pragma once

#include <cstdint>
#include <span>

#include "cameras/usb3/kitebase.h"

class KITECOMMON : public KITEBASE {
 public:
  KITECOMMON();

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  // Starts the reader for the output size; nothing is sent to the camera.
  int32_t BeginLiveExposure(uint64_t handle) override;

  // Draws the frame number (the first four raw bytes, big-endian) as decimal text at (50, 82)
  // into the raw frame, before its length is checked.
  static void draw_frame_number(ZORBASE& camera, const zv::FrameSettings& settings, std::span<uint8_t> raw);

  static constexpr int kTextX = 50, kTextY = 82;
  static constexpr double kTextScale = 0.5;

 private:
  // Stores a setting and logs it; SetChipExposeTime's result, which is always 0.
  int32_t keep(uint64_t handle, const char* op, std::atomic<double>& setting, double value);
};
