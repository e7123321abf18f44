// The FPGA-sequenced sensor bases: the camera's FPGA runs the sensor's exposure itself (a short
// one by the shutter line, a long one with the sensor asleep for whole frames) and re-sends the
// sensor settings it must keep from a replay list in FPGA registers 160..199. SequencedBase runs
// the family once over a constant SequencedProfile per base (sequenced_profiles.cpp): the
// mirrored sensor writes, the exposure programming of single frames and of the stream, the
// window, the start-up order, the live reader and the DDR single frames; the large sensor that two
// bases share is in sequenced_large_sensor.cpp. Each named base keeps only what is its own
// (kiteacaciabase.cpp, kitemimosabase.cpp, kitewalnutbase.cpp, ...).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "camera/said_once.h"
#include "camera/sensor_register_bus.h"
#include "camera/window.h"
#include "cameras/usb3/ddr_level_poll.h"
#include "cameras/usb3/kitecoolbase.h"
#include "cameras/usb3/sequenced_exposure.h"

namespace zv::sequenced {

// The sensor quantities every write also mirrors into the replay list.
enum class Role : uint8_t { Offset, Red, Green, Blue, ShutterLine, WindowStart, WindowLines, Gain, kCount };

// Where a role lives: one or two copies of `bytes` consecutive sensor registers (low byte first),
// and the first FPGA register of its (register, value) pairs.
struct RoleRow {
  std::array<uint16_t, 2> first{};  // the first register of each copy
  uint8_t copies = 1;
  uint8_t bytes = 2;
  uint8_t top_mask = 0xFF;         // the top register takes only these bits
  uint32_t max = 0xFFFF;           // the value written is at most this
  uint16_t replay = 0;             // 0: not in the list
  uint16_t replay_second = 0;      // the second copy's first pair; 0: right after the first's
  // The application's value scaled as value / divisor x multiplier before the limit.
  uint32_t divisor = 1, multiplier = 1;
};
using RoleMap = std::array<RoleRow, static_cast<size_t>(Role::kCount)>;

inline constexpr uint16_t kDefaultFillerPairs[] = {162, 164, 198};

// Registers 160/161 and the pairs that hold no role, each set to the filler.
struct ReplayFrame {
  std::array<uint8_t, 2> header{};
  std::array<uint8_t, 2> filler{};
  std::span<const uint16_t> filler_pairs = kDefaultFillerPairs;
};

// The line length: the reference plus 256 clocks a traffic step at USB3 speed; at USB2 speed
// the reference times usb2_ref_times, plus usb2_traffic_step a traffic step, plus 256 x the pad
// for the output depth.
struct LineRule {
  uint32_t usb2_ref_times = 1;
  uint32_t usb2_traffic_step = 768;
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
  // FPGA_REG50 as the start-up's timing writes it; 0: vmax_ref - reg50_below_vmax.
  uint16_t timing_reg50 = 0;
  // The stream's exposure programming sets the sensor's crop too.
  bool stream_sets_crop = true;
  // The references after start-up: vmax_ref fixed, or the image height plus the pad.
  uint32_t hmax_ref = 0;
  uint32_t init_vmax_ref = 0;
  uint32_t init_vmax_pad = 0;
  // The overscan area at bins 1 (single mode), divided by the bins.
  Rect overscan{};
  // Only the bin mode sets it: the start-up leaves the one the camera was made with.
  bool overscan_by_bin_mode_only = false;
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
  // The offset setter sends at most this; 0: no limit of its own.
  uint32_t offset_setting_max = 0;
  // The red gain setting reaches the sensor as value / divisor x multiplier.
  uint32_t red_divisor = 1, red_multiplier = 1;
  // The gain setting is at least this; 0: none.
  double min_gain = 0.0;
  // The stream's reader restart also sets the transfer depth from the output's.
  bool update_sets_depth = false;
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
  void WriteCMOSGain(uint64_t handle, double value) { write_role(handle, zv::sequenced::Role::Gain, value); }
  int32_t WriteCMOSReg(uint64_t handle, uint16_t reg, uint8_t value);

  // The exposure step for t microseconds: line and frame length, the rule, and what the mode
  // sends for it (nothing in single mode on the bases that program at the exposure's begin).
  void SetChipExposeTime_Internal(uint64_t handle, double microseconds);

  // ---- the exposure members ----
  double pllratio = 0.0;
  uint32_t hmax_ref = 0, vmax_ref = 0, hmax = 0, vmax = 0;
  int32_t shr = 1;
  uint32_t sleepframes = 0;
  zv::sequenced::ExposureShadows old{};
  // The window changed since the last single exposure (the bases that flush the DDR read it).
  std::atomic<uint32_t> roichanged{0};

 protected:
  SequencedBase(const zv::ModelProfile& model, const zv::sequenced::SequencedProfile& sequenced,
                const SingleRead& single_read);

  // The DDR frame size every sequenced camera's FPGA is given at start-up.
  static constexpr uint32_t kDdrFrameUnits = 60000;

  const zv::sequenced::SequencedProfile& seq() const { return seq_; }
  // The bases' own start-up of the FPGA and the sensor (their wire orders differ).
  virtual void InitFPGAAndCMOS(uint64_t handle) = 0;
  // The parameter reset the start-up begins with.
  virtual void ResetParameters() = 0;
  // The line length for the mode, speed and depth as they stand.
  uint32_t line_length(bool single) const;
  // The reference and 256 clocks a traffic step: the line at USB3 speed, and of every single
  // exposure that begins at its own line length.
  uint32_t line_with_traffic() const;
  // The exposure of t microseconds as the rule decides it for hmax, vmax and pllratio as they stand.
  zv::sequenced::Exposure exposure(double time_us, bool stream) const;
  // At the exposure's begin: the single-frame programming with its shadows, then the capture pulse.
  void program_single(uint64_t handle);
  // The stream-mode programming.
  void program_stream(uint64_t handle, const zv::sequenced::Exposure& e);
  // Live frames in stream mode: a single exposure left the FPGA in single mode, holding its frames
  // in the DDR memory. Back to live mode, the next single exposure programmed afresh; true when it
  // was left so.
  bool leave_single_mode(uint64_t handle);
  // A single exposure of the bases that program it with the exposure setting: the FPGA holds its
  // frame in the DDR memory for the DDR read. In stream mode, whose programming leaves the FPGA
  // streaming, the stream reader stops first (it would drain the frame off the endpoint the DDR
  // read takes); in single-frame mode after live view the single programming goes out again.
  void hold_single_in_ddr(uint64_t handle);

  // The window's readout: the output's width and lines and the region in it.
  struct WindowReadout {
    uint32_t width = 0, lines = 0;
    zv::Rect region{};
  };
  // The window's writes for the mode and vmax_ref; `unbinned` is the request in sensor pixels.
  virtual WindowReadout program_window(uint64_t handle, const zv::Rect& unbinned);
  // What the window change sends after FPGA_REG50 and FPGA_REG52.
  virtual void finish_window(uint64_t handle);

  // A DDR flush: the capture stopped, each exposure programmed in turn, the FPGA reset and
  // started, then a wait for the frame to fill the memory and settle (it is never read) and a
  // reset. The wait ends on a cancel, a closed device, or the last exposure plus 10 s.
  void flush_ddr(uint64_t handle, std::initializer_list<double> exposures_us);
  // The FPGA's start: the capture stopped, the DDR on, the readout clock, the sensor reset and
  // the frame timing at its references.
  void start_fpga(uint64_t handle, uint8_t pll, double clock_us);
  // The start-up's end after the sensor's list: the settings through their setters, the sensor's
  // register 1 at `sensor_reg1`, single mode off, the replay list and the capture started.
  void finish_start(uint64_t handle, uint8_t sensor_reg1);
  // The exposure state a start-up begins from, at the readout clock given: shr 1, the frame
  // timing's defaults, the shadows forgotten, the live state ended, the DDR switched on.
  void reset_sequencer(double clock_us);
  // Sensor bursts packed as the start-up tables hold them (sequenced_tables.h).
  void send_bursts(uint64_t handle, std::span<const uint8_t> packed);
  // The transfer depth (16: 14 bits in 16-bit words, 8: 8 bits) and the output's depth.
  void set_transfer_depth(uint64_t handle, uint32_t transfer_bits, uint32_t output_bits);
  // chipoutputbits for a transfer depth.
  static constexpr uint32_t wire_bits(uint32_t transfer_bits) { return transfer_bits != 8 ? 14 : 8; }
  // The geometry of the mode, from the profile; the buffers grow to it.
  void init_geometry();

  // The large sensor that MIMOSA and WALNUT share (sequenced_large_sensor.cpp): the parameter
  // reset by mode, the start-up list and the FPGA and sensor start-up with the FPGA window it
  // begins with.
  void reset_large_sensor_parameters();
  void InitCMOSRegs(uint64_t handle);
  void start_large_sensor(uint64_t handle, uint16_t window_units, uint16_t window_lines);

  zv::SensorRegisterBus sensor{*this};

 private:
  static const zv::FramePipelines kFramePipelines;
  // Stores a white-balance setting and writes its role with `sent`.
  int32_t set_colour_gain(uint64_t handle, std::atomic<double>& setting, zv::sequenced::Role role, double value,
                          double sent);
  // The red gain as the sensor takes it.
  double red_sent(double value) const { return value / seq_.red_divisor * seq_.red_multiplier; }
  // A long exposure cut to the sleep frames the camera counts is logged once: every programming of
  // the same exposure sends the same cut, and those between that cut nothing (a begin's flush
  // exposures) leave it said. Under the settings lock.
  void log_clamp(const zv::sequenced::Exposure& e);
  // The single sequence (with the shadows where the rule keeps them).
  void send_single_sequence(uint64_t handle, const zv::sequenced::Exposure& e);
  // Its end: the frames of the capture, single mode on.
  void enter_single_mode(uint64_t handle, const zv::sequenced::Exposure& e);
  // The long or short exposure's writes, in the order of the stream or of a single exposure.
  void send_exposure_kind(uint64_t handle, const zv::sequenced::Exposure& e, bool stream);
  // The single programming of the bases that send it at every exposure setting, with its tail.
  void program_single_at_setting(uint64_t handle, const zv::sequenced::Exposure& e);

  const zv::sequenced::SequencedProfile& seq_;
  // FPGA_SINGLE_MODE as last written (under the settings lock).
  bool single_mode_ = false;
  // The cut of a long exposure's whole frames, said once for them (under the settings lock).
  zv::SaidOnce<uint32_t> clamp_said_;
};
