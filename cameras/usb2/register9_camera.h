// The USB2 cameras whose sensor has 8-bit register numbers and the integration rows in register
// 0x09 (WREN, SISKIN_C, SISKIN_M, FINCH_C). One body for all four; where they differ, the model's
// constants say which variant runs (gain map, row timing, speed rule, window layout, focus strip).
#pragma once

#include <cstdint>

#include "cameras/usb2/wrenbase.h"

namespace zv::usb2 {

enum class GainMap : uint8_t { WrenTable, SiskinMTable, ColourOffset50, ColourPlain };
enum class Timing : uint8_t { Wren, Siskin, SiskinTimerOffFirst };
// StreamOnly: the value in stream mode, 0 otherwise; SixteenBitLimited: 0 or 1 on the wire at
// 16 bits; Plain: the value.
enum class SpeedRule : uint8_t { StreamOnly, SixteenBitLimited, Plain };
// EightWithReset and EightOnly: always 8 bits (WREN answers with ReSetParams2cam's result,
// FINCH_C with the request's); Chooser: the 12-bit mode as well, the window programmed again
// (ChooserStreamWindow: only in stream mode).
enum class DepthRule : uint8_t { EightWithReset, EightOnly, Chooser, ChooserStreamWindow };
enum class WindowLayoutRule : uint8_t { Wren, Siskin, Finch };
enum class FocusRule : uint8_t { None, Siskin, Finch };

struct Register9Model {
  double chip_width_mm = 0.0, chip_height_mm = 0.0;
  double exposure_us = 20000.0;
  double gain = 0.0;
  double white_balance = 0.0;  // red, green and blue alike
  uint32_t usbtraffic = 0;
  uint8_t streammode = 1;
  uint8_t badframecount = 0;
  uint8_t isguide8to16 = 1;
  // Speed, traffic and depth changes raise their change flags (FINCH_C's do not).
  bool flags_all_changes = true;
  GainMap gain_map = GainMap::WrenTable;
  Timing timing = Timing::Siskin;
  SpeedRule speed = SpeedRule::Plain;
  DepthRule depth = DepthRule::Chooser;
  WindowLayoutRule window = WindowLayoutRule::Siskin;
  FocusRule focus = FocusRule::Siskin;
  const char* bounds_message = "";
  const char* same_message = "the resolution seems like the last time";
};

}  // namespace zv::usb2

class Register9Camera : public WRENBASE {
 public:
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;

 protected:
  Register9Camera(const zv::ModelProfile& profile, const zv::usb2::Register9Model& model);

  // The row-noise setting of the last programmed window (WREN).
  uint8_t lastrownoise = 0;

 private:
  bool colour() const;
  int32_t write(uint64_t handle, uint16_t reg, uint32_t value);
  uint16_t read(uint64_t handle, uint16_t reg);
  int32_t write_colour_gain(uint64_t handle, double gain);
  WindowLayout program_window(uint64_t handle, const Window& w);
  // The window of the last programming (kept over a cancel), or the full sensor before any.
  int32_t program_last_window(uint64_t handle);

  const zv::usb2::Register9Model& model_;
  Window requested_{};
};
