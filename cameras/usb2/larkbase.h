// LARKBASE: the USB2 cameras on the 1280 x 960 sensor with 16-bit registers. The setters only
// change wanted values in a shadow table of the sensor's registers; UpdateParameters writes the
// whole table when anything in it changed (or the reader is down), and restarts the reader only
// for a new frame size or depth. Frames always come from the running stream, single ones too.
//
// The table is read and written only under the settings lock: the setters run on the
// application's thread while UpdateParameters runs on the frame getter's or callback worker's.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "camera/shadowed_value.h"
#include "cameras/usb2/ar_sensor_camera.h"

namespace zv::usb2 {

// The shadow table's entries, in the order of the table (not the order on the wire).
enum class LarkReg : uint8_t {
  longexptime,  // request 0xC1: the exposure beyond the sensor's longest integration, us
  reg3012,      // integration rows
  reg300c,      // line length
  reg30b0,      // bits 4-5: column gain code
  reg3ee4,      // 0xD208, or 0xD308 for the extra x1.25 step
  reg3058,      // blue gain
  reg305a,      // red gain
  reg305c,      // second green gain
  reg3056,      // first green gain
  reg305e,      // global gain (32 = x1)
  reg3064,
  reg302a,
  reg302c,
  reg302e,
  reg3030,  // clock multiplier
  reg3082,
  reg3002,  // window: first row
  reg3004,  // first column
  reg3006,  // last row
  reg3008,  // last column
  reg300a,  // rows per frame
  reg301a,  // control register
  reg301e,  // offset + 50
  count
};
inline constexpr size_t kLarkRegCount = static_cast<size_t>(LarkReg::count);

}  // namespace zv::usb2

class LARKBASE : public ArSensorCamera {
 public:
  ~LARKBASE() override;

  int32_t InitCmos(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  // The monochrome gain: column gain, the x1.25 step and the global gain, into the table.
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  // The signed temperature byte that follows the end marker of each streamed frame.
  double GetChipCoolTemp(uint64_t handle) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  // The table to the sensor when anything changed or the reader is down; the reader (re)started
  // for a new frame size or depth. Takes the settings lock.
  void UpdateParameters(uint64_t handle) override;

  // The clock setting's ratio; the row time divides by it. 1.0 before any window.
  double pllratio = 1.0;
  // 1 while the exposure is longer than the sensor integrates (the firmware timer takes the rest).
  uint32_t islongexposure = 1;

 protected:
  explicit LARKBASE(const zv::ModelProfile& profile);

  using Reg = zv::usb2::LarkReg;
  // The wanted value of an entry, and a new one (sent by the next UpdateParameters).
  uint32_t wanted(Reg reg) const { return shadow_[static_cast<size_t>(reg)].get(); }
  void want(Reg reg, uint32_t value) { shadow_[static_cast<size_t>(reg)].set(value); }
  // The column gain code (0..3: x1, x2, x4, x8) into bits 4-5 of reg30b0, the other bits kept,
  // and the x1.25 step into reg3ee4.
  void want_column_gain(uint32_t code, bool extra_step);
  // The line length a traffic gives at the current output width.
  uint32_t line_length(uint32_t traffic) const;
  // Stores one of the three clock settings (0, 1, 2) in the table and answers its ratio; any
  // other setting changes nothing and answers 0.0.
  double SetPll(uint32_t setting);
  // The table as after power-up: every entry sent again by the next UpdateParameters.
  void ResetParameters();

 private:
  // UpdateParameters' body: -1 when the reader had to start and could not.
  int32_t update_parameters(uint64_t handle);
  // The whole table on the wire, in the sensor's order.
  void write_table(uint64_t handle);
  int32_t keep_white_balance(uint64_t handle, std::atomic<double>& member, const char* colour, double value);

  std::array<zv::Shadowed<uint32_t>, zv::usb2::kLarkRegCount> shadow_{};
  uint32_t oldchipoutputsizex = 0, oldchipoutputsizey = 0, oldchipoutputbits = 0;
  uint32_t oldusbspeed = UINT32_MAX;  // the speed last sent with 0xC8
  uint32_t oldlongexposure = 1;       // islongexposure as of the last full write
};
