// The FPGA-sequenced sensor bases: the camera's FPGA runs the sensor's exposure itself (a short
// one by the shutter line, a long one with the sensor asleep for whole frames) and re-sends the
// sensor settings it must keep from a replay list in FPGA registers 160..199. SequencedBase runs
// the family once over a constant SequencedProfile per base (sequenced_profiles.cpp): the
// mirrored sensor writes, the exposure programming of single frames and of the stream, the
// window, the start-up order, the live reader and the DDR single frames. Each named base keeps
// only what is its own (kiteacaciabase.cpp, kitemimosabase.cpp, kitewalnutbase.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "camera/sensor_register_bus.h"
#include "camera/window.h"
#include "cameras/usb3/ddr_level_poll.h"
#include "cameras/usb3/kitecoolbase.h"
#include "cameras/usb3/sequenced_exposure.h"

namespace zv::sequenced {

// The sensor quantities every write also mirrors into the replay list.
enum class Role : uint8_t { Offset, Red, Green, Blue, ShutterLine, WindowStart, WindowLines, kCount };

// Where a role lives: one or two copies of `bytes` consecutive sensor registers (low byte first),
// and the first FPGA register of its (register, value) pairs.
struct RoleRow {
  std::array<uint16_t, 2> first{};  // the first register of each copy
  uint8_t copies = 1;
  uint8_t bytes = 2;
  uint8_t top_mask = 0xFF;         // the top register takes only these bits
  uint32_t max = 0xFFFF;           // the value written is at most this
  uint16_t replay = 0;             // 0: not in the list
  // The application's value scaled as value / divisor x multiplier before the limit.
  uint32_t divisor = 1, multiplier = 1;
};
using RoleMap = std::array<RoleRow, static_cast<size_t>(Role::kCount)>;

// Registers 160/161 and the pairs of 162..165 and 198/199 that hold no role.
struct ReplayFrame {
  std::array<uint8_t, 2> header{};
  std::array<uint8_t, 2> filler{};
};

// The line length: the reference plus 256 clocks a traffic step at USB3 speed; at USB2 speed
// 256 x (3 x traffic + the pad for the output depth).
struct LineRule {
  uint32_t usb2_pad_16 = 0;
  uint32_t usb2_pad_8 = 0;
  // Single frames run at the reference alone.
  bool single_at_reference = false;
};

// The sensor and its window.
struct Geometry {
  uint32_t width = 0, height = 0;  // the whole array, read in single mode
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  double pixel_um = 0.0;
  // The chip's size as the start-up stores it; 0: the image size in pixels.
  double chip_width_mm = 0.0, chip_height_mm = 0.0;
  uint32_t window_units = 0;        // FPGA_WINDOW width in 8-pixel units; 0: no FPGA window
  uint32_t stream_vmax_pad = 0;     // stream: vmax_ref = output lines + this
  uint32_t stream_crop_pad = 0;     // stream: the sensor's line count = region lines + this
  uint32_t single_lines = 0;        // single: the output's lines
  uint32_t single_vmax_ref = 0;
  uint32_t single_crop_lines = 0;   // single: the sensor's line count
  uint32_t single_window_lines = 0; // single: the FPGA window's lines
  uint16_t reg50_below_vmax = 0;    // FPGA_REG50 = vmax_ref - this
  uint16_t reg52 = 0;
  // The references after start-up: vmax_ref fixed, or the image height plus the pad.
  uint32_t hmax_ref = 0;
  uint32_t init_vmax_ref = 0;
  uint32_t init_vmax_pad = 0;
  // The overscan area at bins 1 (single mode), divided by the bins.
  Rect overscan{};
  // The overscan area SetChipResolution reports, when it sets one.
  Rect window_overscan{};
};

struct SequencedProfile {
  uint16_t chip = 2;  // the sensor's chip select (wValue of 0xB8)
  RoleMap roles{};
  ReplayFrame replay{};
  ExposureRule rule{};
  LineRule line{};
  Geometry geometry{};
  double pllratio = 0.0;  // after the parameter reset
  // The start-up's gain step: the FPGA's digital gain directly instead of SetChipGain.
  bool init_gain_direct = false;
  // The digital gain also sets the three colour gains of the FPGA to 1.
  bool digital_gain_sets_colours = true;
  // The start-up ends with the cooler's power at 0.
  bool init_cool_pwm_last = true;
  // outputdatabits of an 8-bit output over the 14-bit transfer.
  double output_data_bits_8 = 14.0;
  uint32_t approx_ddr = 0;
  // The fill-level poll that follows each single exposure; none when its period is 0.
  zv::DdrLevelPoll poll{.period_ms = 0};
};

}  // namespace zv::sequenced

class SequencedBase : public KITECOOLBASE {
 public:
  // The fill-level poll ends before the members it reads (KITEBASE's fpga) go.
  ~SequencedBase() override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  // Refuses a bin-scaled request beyond the sensor with ZORVEX_ERROR and changes nothing then.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  void UpdateParameters(uint64_t handle) override;
  uint32_t GetApproxDDR() override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  // The fill level in stream mode (kept in ddrbuffercap); the DDR switch is never changed by it.
  double GetDDR(uint64_t handle) override;

  // ---- the mirrored writers: the sensor's registers, then the role's replay pairs ----
  void write_role(uint64_t handle, zv::sequenced::Role role, double value);
  void WriteCMOSOffset(uint64_t handle, double value) { write_role(handle, zv::sequenced::Role::Offset, value); }
  void WriteCMOSAnalogGainRed(uint64_t handle, double v) { write_role(handle, zv::sequenced::Role::Red, v); }
  void WriteCMOSAnalogGainGreen(uint64_t handle, double v) { write_role(handle, zv::sequenced::Role::Green, v); }
  void WriteCMOSAnalogGainBlue(uint64_t handle, double v) { write_role(handle, zv::sequenced::Role::Blue, v); }
  void WriteCMOSSHR(uint64_t handle, uint32_t line) { write_role(handle, zv::sequenced::Role::ShutterLine, line); }
  void SetCMOSCrop(uint64_t handle, uint32_t start, uint32_t lines);
  void InitFPGAReplayList(uint64_t handle);
  void InitFPGATiming(uint64_t handle);
  // FPGA_DIGITAL_GAIN = trunc(camgain).
  void WriteFPGADigitalGain(uint64_t handle);
  int32_t WriteCMOSReg(uint64_t handle, uint16_t reg, uint8_t value);

  // ---- the exposure members ----
  double pllratio = 0.0;
  uint32_t hmax_ref = 0, vmax_ref = 0, hmax = 0, vmax = 0;
  int32_t shr = 1;
  uint32_t sleepframes = 0;
  zv::sequenced::ExposureShadows old{};

 protected:
  SequencedBase(const zv::ModelProfile& model, const zv::sequenced::SequencedProfile& sequenced,
                const SingleRead& single_read);

  const zv::sequenced::SequencedProfile& seq() const { return seq_; }
  // The bases' own start-up of the FPGA and the sensor (their wire orders differ).
  virtual void InitFPGAAndCMOS(uint64_t handle) = 0;
  // The parameter reset the start-up begins with.
  virtual void ResetParameters() = 0;
  // The line length for the mode, speed and depth as they stand.
  uint32_t line_length(bool single) const;
  // The exposure as the rule decides it for hmax, vmax and pllratio as they stand.
  zv::sequenced::Exposure exposure(bool stream) const;
  // The single-frame programming with its shadows, then the capture sequence.
  void program_single(uint64_t handle);
  // The stream-mode programming.
  void program_stream(uint64_t handle, const zv::sequenced::Exposure& e);
  // The geometry of the mode, from the profile; the buffers grow to it.
  void init_geometry();

  // The large sensor that MIMOSA and WALNUT share (its register map and start-up): the parameter
  // reset by mode (kitemimosabase.cpp), the start-up list and the FPGA and sensor start-up with
  // the FPGA window it begins with (kitewalnutbase.cpp).
  void reset_large_sensor_parameters();
  void InitCMOSRegs(uint64_t handle);
  void start_large_sensor(uint64_t handle, uint16_t window_units, uint16_t window_lines);

  zv::SensorRegisterBus sensor{*this};

 private:
  static const zv::FramePipelines kFramePipelines;
  // Stores a white-balance setting and writes its role.
  int32_t set_colour_gain(uint64_t handle, std::atomic<double>& setting, zv::sequenced::Role role, double value);
  void log_clamp(const zv::sequenced::Exposure& e) const;

  const zv::sequenced::SequencedProfile& seq_;
};
