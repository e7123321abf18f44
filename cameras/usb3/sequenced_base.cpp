// The FPGA-sequenced family once: the mirrored writers, the exposure programmings, the window,
// the start-up order, the live reader and the DDR single frames.
#include "cameras/usb3/sequenced_base.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "camera/ddr_wait.h"
#include "camera/init_sequence.h"
#include "camera/model_profile.h"
#include "camera/region_check.h"
#include "camera/saturate.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace sq = zv::sequenced;
using zv::kLogLevel;

// Used in two places: between the start and stop of the capture pulse in program_single, and
// before the line and frame lengths are written in program_single_at_setting.
constexpr uint32_t kCaptureSettleMs = 10;
constexpr uint8_t kExposureBegun = 1;  // singleframestatus
constexpr uint16_t kSingleReg55 = 2;
constexpr uint8_t kSensorModeAfterRestart = 4;  // register 0 once the single sequence runs

// The DDR flush waits: a reading every 200 ms, giving up 10 s after the flush exposure.
constexpr uint32_t kFlushPeriodMs = 200;
constexpr uint32_t kFlushMarginMs = 10000;

constexpr size_t kPollSlot = 0;  // the camera thread slot of the fill-level poll
constexpr uint32_t kPollStopWaitMs = 5000;

// Readout clocks a line gains per step: of USB traffic at USB3 speed, of the depth's pad at USB2.
constexpr uint32_t kClocksPerStep = 256;

// A line length as the FPGA's 32-bit register holds it: the longest rather than a wrapped short one.
constexpr uint32_t saturated_clocks(uint64_t clocks) {
  // The sum has to arrive in 64 bits for the limit to work: 4294967296 clocks become 4294967295
  // here, where a plain cast would give 0, the shortest line.
  return static_cast<uint32_t>(std::min<uint64_t>(clocks, UINT32_MAX));
}

// Works on its own copy of the options, and is constexpr so that the constinit pipeline table
// below can be built from it.
constexpr zv::FramePipelineOptions narrowed_to_8(zv::FramePipelineOptions options) {
  options.narrow_to_8 = true;
  return options;
}

// Picks one byte of a register value, lowest byte first. The mask touches the last byte alone:
// 0x1234 over two bytes with mask 0x0F gives 0x34 for index 0 and 0x12 & 0x0F = 0x02 for index 1.
constexpr uint8_t byte_of(uint32_t value, uint8_t index, uint8_t count, uint8_t top_mask) {
  const auto b = static_cast<uint8_t>(value >> (8 * index));
  return index + 1 == count ? static_cast<uint8_t>(b & top_mask) : b;
}

}  // namespace

// The single frames of every sequenced base come out of the DDR memory; 8-bit output over the
// 14-bit transfer is processed at 16 bits and only its high bytes reach the caller.
constinit const zv::FramePipelines SequencedBase::kFramePipelines{
    .single = narrowed_to_8(zv::memory_single_frame(&KITEBASE::read_ddr_frame, true)),
};

// The fill-level poll is given this object and its fpga member, so it has to end before the
// members are destroyed, which happens right after this body.
SequencedBase::~SequencedBase() { quiesce(kPollStopWaitMs); }

// Starts in single frame mode with a 20 ms exposure and no added traffic, so the line length
// equals its reference. vmax_ref is not set here: init_geometry gives it its first value from the
// profile and program_window replaces it with each window.
SequencedBase::SequencedBase(const zv::ModelProfile& model, const sq::SequencedProfile& sequenced,
                             const SingleRead& single_read)
    : KITECOOLBASE(model, kFramePipelines), seq_(sequenced) {
  ddr_single_read = single_read;
  const sq::Geometry& g = sequenced.geometry;
  frame_drop.skipframes = 1;
  ccdpixelw = ccdpixelh = g.pixel_um;
  camtime = 20000.0;
  streammode = 0;
  usbtraffic = 0;
  usbspeed = 0;
  camchannels = 1;
  pllratio = sequenced.pllratio;
  hmax_ref = hmax = g.hmax_ref;
  live_session().disarm();
}

int32_t SequencedBase::WriteCMOSReg(uint64_t handle, uint16_t reg, uint8_t value) {
  return sensor.write(handle, zv::SensorWrite{seq_.chip, reg, value});
}

// Scales a setting into register units, limits it to the role's maximum and writes it lowest byte
// first to consecutive registers, once for each copy. With divisor and multiplier 1, a value of
// 300 over two bytes sends 0x2C to the first register and 0x01 to the next. A role with a replay
// slot also puts the same addresses and values in the FPGA's list.
void SequencedBase::write_role(uint64_t handle, sq::Role role, double value) {
  // The enum value is the index, so the rows of the profile's table have to stand in the order of
  // Role.
  const sq::RoleRow& r = seq_.roles[static_cast<size_t>(role)];
  // The limit applies after scaling, in register units. A maximum wider than the role's bytes and
  // top mask would lose its high bits in byte_of instead of being held.
  const uint32_t v = std::min(zv::saturate_to<uint32_t>(value / r.divisor * r.multiplier), r.max);
  for (uint8_t c = 0; c < r.copies; ++c)
    for (uint8_t i = 0; i < r.bytes; ++i)
      WriteCMOSReg(handle, static_cast<uint16_t>(r.first[c] + i), byte_of(v, i, r.bytes, r.top_mask));
  if (r.replay == 0) return;
  uint16_t slot = r.replay;
  // Each byte takes two slots, the sensor address and then the value. A second copy follows
  // directly after the first unless replay_second gives it a start of its own: two copies of two
  // bytes without it fill eight slots in a row.
  for (uint8_t c = 0; c < r.copies; ++c) {
    if (c == 1 && r.replay_second != 0) slot = r.replay_second;
    for (uint8_t i = 0; i < r.bytes; ++i) {
      fpga.WriteFPGAReg(handle, slot++, static_cast<uint16_t>(r.first[c] + i));
      fpga.WriteFPGAReg(handle, slot++, byte_of(v, i, r.bytes, r.top_mask));
    }
  }
}

void SequencedBase::SetCMOSCrop(uint64_t handle, uint32_t start, uint32_t lines) {
  write_role(handle, sq::Role::WindowStart, start);
  write_role(handle, sq::Role::WindowLines, lines);
}

// The header fills the first two slots. Each entry of filler_pairs is the first of two
// neighbouring registers, which take the two filler values.
void SequencedBase::InitFPGAReplayList(uint64_t handle) {
  fpga.WriteFPGAReg(handle, zv::FPGA_REPLAY_LIST_FIRST, seq_.replay.header[0]);
  fpga.WriteFPGAReg(handle, zv::FPGA_REPLAY_LIST_FIRST + 1, seq_.replay.header[1]);
  for (uint16_t pair : seq_.replay.filler_pairs) {
    fpga.WriteFPGAReg(handle, pair, seq_.replay.filler[0]);
    fpga.WriteFPGAReg(handle, pair + 1, seq_.replay.filler[1]);
  }
}

// Needs vmax_ref, so InitChipRegs calls it after init_geometry. Register 50 takes the profile's
// fixed value when there is one, else the distance below the frame length: a vmax_ref of 1500 with
// reg50_below_vmax 10 gives 1490. SetChipResolution writes it again once a window has changed
// vmax_ref.
void SequencedBase::InitFPGATiming(uint64_t handle) {
  WriteCMOSSHR(handle, 1);
  InitFPGAReplayList(handle);
  const sq::Geometry& g = seq_.geometry;
  fpga.WriteFPGAReg50(handle, g.timing_reg50 != 0 ? g.timing_reg50 : static_cast<uint16_t>(vmax_ref - g.reg50_below_vmax));
  fpga.WriteFPGAReg52(handle, g.reg52);
  fpga.WriteFPGASleepFrames(handle, 1);
  fpga.WriteFPGALongExposure(handle, 1);
}

// Sends whatever camgain holds at the moment, so callers set the field first. The register takes 8
// bits and the value is held to them: a gain of 300 goes out as 255.
void SequencedBase::WriteFPGADigitalGain(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|WriteFPGADigitalGain|%f", log_tag(), camgain.load());
  if (seq_.digital_gain_sets_colours)
    fpga.WriteFPGADigitalGain(handle, zv::saturate_to<uint8_t>(camgain));
  else
    fpga.WriteFPGAReg(handle, zv::FPGA_DIGITAL_GAIN[0], zv::saturate_to<uint8_t>(camgain));
}

// ---- settings ----

int32_t SequencedBase::SetChipOffset(uint64_t handle, double offset) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipOffset|%f", log_tag(), offset);
  camoffset = offset;
  const uint32_t most = seq_.offset_setting_max;
  // A maximum of 0 means the profile sets no limit and the offset passes as given. Otherwise it
  // becomes a whole number first and is then held: with a maximum of 255, 300 is sent as 255.
  // camoffset keeps the 300 that was asked for.
  WriteCMOSOffset(handle, most != 0 ? std::min<double>(zv::saturate_to<uint16_t>(offset), most) : offset);
  return 0;
}

// Single frames take the gain in the sensor's colour gains with the digital gain at 1; the stream
// takes it in the FPGA's digital gain.
int32_t SequencedBase::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());
  if (seq_.min_gain > 0.0) gain = std::max(gain, seq_.min_gain);
  if (streammode != 1) {
    camred2green = red_sent(gain);
    camgreen = camblue2green = gain;
    // WriteFPGADigitalGain reads camgain, so the field holds 1 just for that call. The requested
    // gain is put back after it; without that, the next start-up would send 1 as the gain setting.
    camgain = 1.0;
    WriteCMOSAnalogGainRed(handle, red_sent(gain));
    WriteCMOSAnalogGainGreen(handle, gain);
    WriteCMOSAnalogGainBlue(handle, gain);
  } else {
    camgain = gain;
  }
  WriteFPGADigitalGain(handle);
  camgain = gain;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f", log_tag(), gain);
  return 0;
}

// The setting keeps the value the caller asked for while the register gets the sent one. They
// differ for red alone, which passes through red_sent.
int32_t SequencedBase::set_colour_gain(uint64_t handle, std::atomic<double>& setting, sq::Role role, double value,
                                       double sent) {
  std::lock_guard lock(settings_lock());
  setting = value;
  write_role(handle, role, sent);
  return 0;
}

int32_t SequencedBase::SetChipWBRed(uint64_t handle, double value) {
  return set_colour_gain(handle, camred2green, sq::Role::Red, value, red_sent(value));
}
int32_t SequencedBase::SetChipWBGreen(uint64_t handle, double value) {
  return set_colour_gain(handle, camgreen, sq::Role::Green, value, value);
}
int32_t SequencedBase::SetChipWBBlue(uint64_t handle, double value) {
  return set_colour_gain(handle, camblue2green, sq::Role::Blue, value, value);
}

// The traffic is held to the control's range: the line length grows with it.
int32_t SequencedBase::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  const zv::ControlRange* range = profile()->control(CONTROL_USBTRAFFIC);
  if (range != nullptr) traffic = std::min(traffic, zv::saturate_to<uint32_t>(range->max));
  // Outside stream mode the request is dropped to 0, so single frames keep the reference line
  // length. The exposure is then worked out again, because its line count depends on the hmax that
  // the traffic has just changed.
  usbtraffic = streammode == 1 ? traffic : 0;
  SetChipExposeTime_Internal(handle, camtime);
  fpga.ResetFPGA(handle);
  return 0;
}

// The transfer is always 14 bits in 16-bit words; 8-bit output is made on the host. The view
// mode transfers 8 bits and is left as the camera has it.
int32_t SequencedBase::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  if (camviewmode == 1.0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|8bits mode", log_tag());
    chipoutputbits = 8;
    outputdatabits = 8.0;
    cambits = 8;
    return 0;
  }
  if (keeps_live_depth(bits == 8 ? 8 : 16, 14)) return 0;
  cambits = bits == 8 ? 8 : 16;
  OutputDebugPrintf(kLogLevel, cambits == 8 ? "ZORVEX|%s|8bits mode" : "ZORVEX|%s|16bits mode", log_tag());
  // Any request other than 8 counts as 16. Both depths leave chipoutputbits at 14 and write the
  // same FPGA register, so cambits and outputdatabits are what tells the host which output to
  // make.
  outputdatabits = cambits == 8 ? seq_.output_data_bits_8 : 14.0;
  chipoutputbits = 14;
  fpga.WriteFPGAReg(handle, zv::FPGA_BITS16, 1);
  return 0;
}

int32_t SequencedBase::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  // The base call comes first so that the divisions below use the binning it leaves in camxbin and
  // camybin. They drop fractions: a width of 4800 with 24 columns off the left and none off the
  // right gives 4776 / 2 = 2388 at bin 2. A profile without an overscan keeps its rectangles as
  // they were.
  const int32_t ret = KITECOOLBASE::SetChipBinMode(handle, xbin, ybin);
  const sq::Geometry& g = seq_.geometry;
  if (g.overscan.width == 0) return ret;
  overScanStartX = g.overscan.x / camxbin;
  overScanStartY = g.overscan.y / camybin;
  overScanSizeX = g.overscan.width / camxbin;
  overScanSizeY = g.overscan.height / camybin;
  onlyStartX = g.left / camxbin;
  onlyStartY = g.top / camybin;
  onlySizeX = (g.width - g.left - g.right) / camxbin;
  onlySizeY = (g.height - g.top - g.bottom) / camybin;
  return ret;
}

int32_t SequencedBase::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return set_focus_window(focusx, focusy);
}

// Brings the FPGA up with capture stopped, resets the sensor and then writes the reference timing,
// so hmax_ref and vmax_ref have to be set already. pll and clock_us have to describe the same
// clock: the first goes to the hardware, while exposure() turns time into lines with the second.
void SequencedBase::start_fpga(uint64_t handle, uint8_t pll, double clock_us) {
  fpga.WriteFPGALongExposure(handle, 0);
  fpga.StopFPGACapture(handle);
  fpga.EnableFPGADDR(handle);
  fpga.WriteFPGADDRFrameSize(handle, kDdrFrameUnits);
  fpga.WriteFPGAReg41(handle, 0xFFFFFFFF);
  fpga.WriteFPGAReg(handle, zv::FPGA_PLL, pll);
  pllratio = clock_us;
  fpga.ResetCMOS(handle);
  fpga.WriteFPGAHMAX(handle, hmax_ref);
  fpga.WriteFPGAVMAX(handle, vmax_ref);
}

// Sends the stored settings again through their public setters, as a sensor reset may have come
// before. Capture starts last, once single mode is off and the replay list is in place.
void SequencedBase::finish_start(uint64_t handle, uint8_t sensor_reg1) {
  SetChipOffset(handle, camoffset);
  SetChipGain(handle, camgain);
  SetChipWBBlue(handle, camblue2green);
  SetChipWBRed(handle, camred2green);
  SetChipWBGreen(handle, camgreen);
  WriteCMOSReg(handle, 1, sensor_reg1);
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAAMPV(handle, 0);
  InitFPGAReplayList(handle);
  fpga.StartFPGACapture(handle);
}

// Resets the host's fields and writes no register itself. The frame and line lengths are stand-by
// values that the next SetChipExposeTime_Internal replaces from the references. Clearing old keeps
// the next single exposure from being compared with one sent before the reset.
void SequencedBase::reset_sequencer(double clock_us) {
  constexpr uint32_t kResetVmax = 8000, kResetHmax = 960;
  pllratio = clock_us;
  shr = 1;
  vmax = kResetVmax;
  hmax = kResetHmax;
  old = {};
  live_session().end_live();
  frame_drop.skipframes = 1;
  camviewmode = 0.0;
  ddrvalue = 1;
}

// The packed bytes are runs of first register, count and data. The input 10 3 a b c 20 1 d gives a
// burst of three at register 10, moves on by five, and gives a burst of one at register 20. A
// count larger than what is left is cut to the rest, and a lone last byte is ignored, so subspan
// stays within the input.
void SequencedBase::send_bursts(uint64_t handle, std::span<const uint8_t> packed) {
  for (size_t at = 0; at + 2 <= packed.size();) {
    const size_t count = std::min<size_t>(packed[at + 1], packed.size() - at - 2);
    sensor.write_burst(handle, static_cast<uint8_t>(seq_.chip), packed[at], packed.subspan(at + 2, count));
    at += 2 + count;
  }
}

// The two depths are separate: transfer_bits sets what the camera sends and outputdatabits,
// output_bits only cambits. A transfer depth other than 8 counts as deep, with 14 data bits in
// 16-bit words.
void SequencedBase::set_transfer_depth(uint64_t handle, uint32_t transfer_bits, uint32_t output_bits) {
  std::lock_guard lock(settings_lock());
  const bool deep = transfer_bits != 8;
  cambits = output_bits == 8 ? 8 : 16;
  chipoutputbits = wire_bits(transfer_bits);
  outputdatabits = deep ? 14.0 : 8.0;
  OutputDebugPrintf(kLogLevel, deep ? "ZORVEX|%s|16bits mode" : "ZORVEX|%s|8bits mode", log_tag());
  fpga.WriteFPGABits(handle, deep ? 16 : 8);
}

uint32_t SequencedBase::GetApproxDDR() { return seq_.approx_ddr; }

double SequencedBase::GetDDR(uint64_t handle) { return ddr_level_or_switch(handle); }

// ---- exposure ----

uint32_t SequencedBase::line_with_traffic() const {
  // With an hmax_ref of 1000 and a traffic of 30 the line is 1000 + 256 x 30 = 8680 clocks. The
  // sum is made in 64 bits so that the limit sees the true value.
  return saturated_clocks(uint64_t{hmax_ref} + uint64_t{kClocksPerStep} * usbtraffic);
}

// The profile's reference rule for single frames wins over the USB speed. At USB2 the reference is
// multiplied and two terms are added: an hmax_ref of 1000 taken twice, a traffic step of 100 at
// traffic 5 and a pad of 3 give 2000 + 500 + 768 = 3268. The pad follows cambits, so the depth has
// to be set before the exposure is worked out.
uint32_t SequencedBase::line_length(bool single) const {
  if (single && seq_.line.single_at_reference) return hmax_ref;
  if (is_superspeed != 0) return line_with_traffic();
  const sq::LineRule& l = seq_.line;
  const uint64_t pad = cambits == 8 ? l.usb2_pad_8 : l.usb2_pad_16;
  return saturated_clocks(uint64_t{hmax_ref} * l.usb2_ref_times + uint64_t{l.usb2_traffic_step} * usbtraffic +
                          kClocksPerStep * pad);
}

// A calculation only: it writes neither registers nor fields. It reads hmax, vmax and pllratio as
// they stand, so callers update those first.
sq::Exposure SequencedBase::exposure(double time_us, bool stream) const {
  return sq::expose(seq_.rule, {.time_us = time_us, .hmax = hmax, .vmax = vmax, .pllratio = pllratio, .stream = stream});
}

void SequencedBase::log_clamp(const sq::Exposure& e) {
  // The order of the test matters: clamp_said_ is asked only about exposures that were cut, so the
  // others leave it untouched.
  if (!e.clamped || !clamp_said_.say(e.sleepframes)) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|sleepframes %u cut to %u", log_tag(), e.sleepframes, sq::kMaxSleepFrames);
}

int32_t SequencedBase::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());
  // camtime is recorded here and not in SetChipExposeTime_Internal, which lets flush_ddr run other
  // exposure times without losing the user's setting. Both take the settings lock on the same
  // thread, so that lock has to be recursive.
  camtime = microseconds;
  SetChipExposeTime_Internal(handle, microseconds);
  return 0;
}

void SequencedBase::SetChipExposeTime_Internal(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());
  const bool stream = streammode == 1;
  // The line and frame lengths are renewed before exposure() uses them, so a new window or traffic
  // value changes the shutter line at the same time.
  hmax = line_length(!stream);
  vmax = vmax_ref;
  const sq::Exposure e = exposure(microseconds, stream);
  shr = e.shr;
  sleepframes = e.sleepframes;
  if (stream)
    program_stream(handle, e);
  else if (seq_.rule.single != sq::SingleProgramming::AtBeginWithPulse)
    program_single_at_setting(handle, e);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", log_tag(),
                    microseconds, pllratio, vmax, hmax, shr);
}

// send_exposure_kind has stopped the capture on each of its stream paths, so the line length,
// frame length and crop change while nothing is read out, and the start at the end resumes the
// stream. An odd first line moves up by one for the crop: 101 becomes 102, while 100 stays.
void SequencedBase::program_stream(uint64_t handle, const sq::Exposure& e) {
  if (e.long_exposure) shr = seq_.rule.stream_long_shr;
  send_exposure_kind(handle, e, true);
  fpga.WriteFPGAHMAX(handle, hmax);
  fpga.WriteFPGAVMAX(handle, vmax);
  // The sensor reads from an even line.
  if (seq_.geometry.stream_sets_crop)
    SetCMOSCrop(handle, (unbinningy + 1) & ~1U, unbinningysize + seq_.geometry.stream_crop_pad);
  fpga.StartFPGACapture(handle);
}

// An exposure that must_program finds already sent skips the whole sequence, the single mode
// switch included. Code that takes the camera out of single mode therefore has to clear old, as
// leave_single_mode does.
void SequencedBase::send_single_sequence(uint64_t handle, const sq::Exposure& e) {
  if (!sq::must_program(seq_.rule, e, old)) return;
  old = {e.shr, e.sleepframes};
  send_exposure_kind(handle, e, false);
  enter_single_mode(handle, e);
}

// The stream and a single exposure send the same writes; only where the capture stops and the
// order of the last two short-exposure writes differ, as the camera has them.
void SequencedBase::send_exposure_kind(uint64_t handle, const sq::Exposure& e, bool stream) {
  const sq::ExposureRule& rule = seq_.rule;
  // A long exposure parks the shutter at the rule's fixed line and gets its length from the sleep
  // frames. The count sent is sleep_frames_sent, which stays within the register's limit even when
  // sleepframes does not. A short one uses its own shutter line with a sleep count of 1. AMPV is
  // on for the long kind and off for the short.
  if (e.long_exposure) {
    if (!stream) fpga.StopFPGACapture(handle);
    WriteCMOSSHR(handle, rule.long_shutter_line);
    if (stream) fpga.StopFPGACapture(handle);
    log_clamp(e);
    fpga.WriteFPGASleepFrames(handle, e.sleep_frames_sent);
    fpga.WriteFPGALongExposure(handle, 1);
    fpga.WriteFPGAAMPV(handle, 1);
    return;
  }
  // A stream stops here or after the last write, depending on the rule. A short single exposure
  // whose rule lacks this flag is not stopped in this method at all, so any stop it needs is up to
  // the caller.
  if (rule.short_stops_first) fpga.StopFPGACapture(handle);
  fpga.WriteFPGALongExposure(handle, 0);
  WriteCMOSReg(handle, 0, rule.short_sensor_mode);
  WriteCMOSSHR(handle, e.shutter_line);
  if (!stream) {
    fpga.WriteFPGAAMPV(handle, 0);
    fpga.WriteFPGASleepFrames(handle, 1);
    return;
  }
  fpga.WriteFPGASleepFrames(handle, 1);
  fpga.WriteFPGAAMPV(handle, 0);
  if (!rule.short_stops_first) fpga.StopFPGACapture(handle);
}

void SequencedBase::enter_single_mode(uint64_t handle, const sq::Exposure& e) {
  fpga.WriteFPGAFrames(handle, e.frames);
  fpga.EnableFPGASingleMode(handle);
  fpga.WriteFPGAReg55(handle, kSingleReg55);
  // Remembered so that leave_single_mode switches off only what was switched on, and
  // hold_single_in_ddr does not program the mode twice outside the stream.
  single_mode_ = true;
}

void SequencedBase::hold_single_in_ddr(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  // In stream mode the stream's own exposure programming stays; single mode is laid over it with
  // the frame count of that same exposure, after the reader has let go of the endpoint. Otherwise
  // the normal single programming runs, unless single mode is already on.
  if (streammode == 1) {
    stop_reader_for_single();
    enter_single_mode(handle, exposure(camtime, true));
  } else if (!single_mode_) {
    SetChipExposeTime_Internal(handle, camtime);
  }
}

// Returns true only when it really switched the mode off. old is cleared because the stream goes
// on to overwrite the shutter and sleep registers, so an equal single exposure later must not pass
// as already sent.
bool SequencedBase::leave_single_mode(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (streammode != 1 || !single_mode_) return false;
  fpga.DisableFPGASingleMode(handle);
  single_mode_ = false;
  old = {};
  return true;
}

// The lengths, the reset and the start are sent even when send_single_sequence skips an unchanged
// exposure. The restart variant stops the capture first and sets the sensor's mode register after
// the start; the other waits 10 ms instead.
void SequencedBase::program_single_at_setting(uint64_t handle, const sq::Exposure& e) {
  send_single_sequence(handle, e);
  if (seq_.rule.single == sq::SingleProgramming::AtSettingWithRestart) {
    fpga.StopFPGACapture(handle);
    fpga.WriteFPGAHMAX(handle, hmax);
    fpga.WriteFPGAVMAX(handle, vmax);
    fpga.ResetFPGA(handle);
    fpga.StartFPGACapture(handle);
    WriteCMOSReg(handle, 0, kSensorModeAfterRestart);
    return;
  }
  Sleep(kCaptureSettleMs);
  fpga.WriteFPGAHMAX(handle, hmax);
  fpga.WriteFPGAVMAX(handle, vmax);
  fpga.ResetFPGA(handle);
  fpga.StartFPGACapture(handle);
}

// Programs the given exposures in turn, lets the capture run with the last one and waits for the
// memory to fill, for a time bounded by that last exposure plus the margin. camtime is not
// touched, but the registers and the shr and sleepframes fields hold the flush values afterwards,
// so the real exposure has to be programmed again.
void SequencedBase::flush_ddr(uint64_t handle, std::initializer_list<double> exposures_us) {
  double last = 0.0;
  {
    std::lock_guard lock(settings_lock());
    fpga.StopFPGACapture(handle);
    for (double t : exposures_us) {
      SetChipExposeTime_Internal(handle, t);
      last = t;
    }
    fpga.ResetFPGA(handle);
    fpga.StartFPGACapture(handle);
  }
  // Outside the settings lock: a setter or a cancel on another thread is not held off by the wait.
  zv::wait_for_ddr_level(*this, handle, fpga,
                         {.target = 1,
                          .period_ms = kFlushPeriodMs,
                          .bound_ms = zv::ddr_wait_bound_ms(last, kFlushMarginMs),
                          .settle = true,
                          .function = "BeginSingleExposure",
                          .fill_text = "After ROI 1st BeginSingleExposure",
                          .settle_text = "DDR"});
  std::lock_guard lock(settings_lock());
  fpga.ResetFPGA(handle);
}

// The caller sets hmax and vmax first, since exposure() reads them. The first start is only a
// pulse: after 10 ms the capture stops, the lengths are written and the FPGA is reset, and the
// second start begins the exposure whose frame is kept.
void SequencedBase::program_single(uint64_t handle) {
  const sq::Exposure e = exposure(camtime, false);
  shr = e.shr_kept;
  sleepframes = e.sleepframes;
  send_single_sequence(handle, e);
  // The capture pulse, sent at every single exposure.
  fpga.StartFPGACapture(handle);
  Sleep(kCaptureSettleMs);
  fpga.StopFPGACapture(handle);
  fpga.WriteFPGAHMAX(handle, hmax);
  fpga.WriteFPGAVMAX(handle, vmax);
  fpga.ResetFPGA(handle);
  fpga.StartFPGACapture(handle);
}

int32_t SequencedBase::BeginSingleExposure(uint64_t handle) {
  // A reader left running by live view would drain the frame off the endpoint the DDR read takes.
  stop_reader_for_single();
  {
    std::lock_guard lock(settings_lock());
    live_session().arm();
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
    // Set here because program_single does not work them out itself. While usbtraffic is 0, its
    // value outside stream mode, the line is just hmax_ref.
    vmax = vmax_ref;
    hmax = line_with_traffic();
    program_single(handle);
  }
  // One poll thread at most: the slot starts none while one runs.
  if (seq_.poll.period_ms != 0) zv::start_ddr_level_poll(*this, fpga, handle, kPollSlot, seq_.poll);
  singleframestatus = kExposureBegun;
  return 0;
}

// ---- window ----

int32_t SequencedBase::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", log_tag(), x, y, xsize, ysize);
  // The window is in binned pixels and the array in unbinned ones: x 100 and xsize 2000 at bin 2
  // need (100 + 2000) x 2 = 4200 columns. The check comes before any register write, so a refused
  // window leaves the camera's programming alone.
  if (!zv::fits_sensor({x, y, xsize, ysize, camxbin, camybin}, ccdimagew, ccdimageh)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|(%u + %u) x %u > %u || (%u + %u) x %u > %u", log_tag(), x,
                      xsize, camxbin, ccdimagew, y, ysize, camybin, ccdimageh);
    return refuse_window();
  }
  zv::Window w;
  w.key = window_key(x, y, xsize, ysize);
  // In stream mode the same key plans the same window (only single frames follow the overscan
  // switch), and programming it again would restart the capture under live view.
  if (streammode == 1 && same_as_last(w.key)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", log_tag());
    return 0;
  }
  w.unbinned = {x * camxbin, y * camybin, xsize * camxbin, ysize * camybin};
  w.image_width = xsize;
  w.image_height = ysize;
  // Has to come before register 50 and the exposure below, because it sets the vmax_ref that both
  // depend on.
  const WindowReadout readout = program_window(handle, w.unbinned);
  w.output = {0, 0, readout.width, readout.lines};
  const sq::Geometry& g = seq_.geometry;
  if (g.window_overscan.width != 0) w.overscan = g.window_overscan;
  w.region = zv::clamp_to_output(readout.region, readout.width, readout.lines);
  if (!(w.region == readout.region))
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the region is cut back to the output", log_tag());
  apply_window(w);
  totalp = readp = 1;
  fpga.WriteFPGAReg50(handle, static_cast<uint16_t>(vmax_ref - g.reg50_below_vmax));
  fpga.WriteFPGAReg52(handle, g.reg52);
  finish_window(handle);
  roichanged = 1;
  return 0;
}

// The readout is the FPGA window's width where the base has one, else the whole array.
SequencedBase::WindowReadout SequencedBase::program_window(uint64_t handle, const zv::Rect& u) {
  const sq::Geometry& g = seq_.geometry;
  WindowReadout r{.width = g.width};
  if (streammode == 1) {
    r.lines = g.top + g.bottom + u.height;
    r.region = {u.x + g.left, g.top, u.width, u.height};
    vmax_ref = r.lines + g.stream_vmax_pad;
    if (g.window_units != 0) fpga.WriteFPGAWindow(handle, static_cast<uint16_t>(g.window_units), static_cast<uint16_t>(r.lines));
    return r;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the real resolution is %ux%u", log_tag(), u.width, u.height);
  r.lines = g.single_lines;
  // With the overscan ignored, the caller's coordinates count from the effective area and are
  // moved by the left and top margins. Otherwise they count from the corner of the whole array.
  r.region = isignoreoverscan != 0 ? zv::Rect{u.x + g.left, u.y + g.top, u.width, u.height}
                                   : zv::Rect{u.x, u.y, u.width, u.height};
  vmax_ref = g.single_vmax_ref;
  SetCMOSCrop(handle, 0, g.single_crop_lines);
  if (g.window_units != 0)
    fpga.WriteFPGAWindow(handle, static_cast<uint16_t>(g.window_units), static_cast<uint16_t>(g.single_window_lines));
  return r;
}

// The exposure is sent again because the window may have changed vmax_ref, which sets both the
// frame length and the shutter line.
void SequencedBase::finish_window(uint64_t handle) { SetChipExposeTime(handle, camtime); }

// ---- start-up ----

void SequencedBase::init_geometry() {
  // The image size is the effective area in stream mode and the whole array in single mode, and
  // SetChipResolution checks windows against it. streammode therefore has to be settled before
  // this runs.
  const sq::Geometry& g = seq_.geometry;
  if (streammode == 1) {
    ccdimagew = g.width - g.left - g.right;
    ccdimageh = g.height - g.top - g.bottom;
  } else {
    ccdimagew = g.width;
    ccdimageh = g.height;
    onlyStartX = g.left;
    onlyStartY = g.top;
    onlySizeX = g.width - g.left - g.right;
    onlySizeY = g.height - g.top - g.bottom;
    if (g.overscan.width != 0 && !g.overscan_by_bin_mode_only) {
      overScanStartX = g.overscan.x / camxbin;
      overScanStartY = g.overscan.y / camybin;
      overScanSizeX = g.overscan.width / camxbin;
      overScanSizeY = g.overscan.height / camybin;
    }
  }
  ccdpixelw = ccdpixelh = g.pixel_um;
  // Without a size in the profile the chip is computed from the pixels: 4000 columns of 3.8
  // micrometres give 15.2 mm.
  ccdchipw = g.chip_width_mm != 0.0 ? g.chip_width_mm : ccdimagew * g.pixel_um / 1000.0;
  ccdchiph = g.chip_height_mm != 0.0 ? g.chip_height_mm : ccdimageh * g.pixel_um / 1000.0;
  camx = ccdimagew;
  camy = ccdimageh;
  hmax_ref = g.hmax_ref;
  vmax_ref = g.init_vmax_ref != 0 ? g.init_vmax_ref : ccdimageh + g.init_vmax_pad;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitChipRegs|%ux%u chip %f x %f", log_tag(), ccdimagew, ccdimageh, ccdchipw,
                    ccdchiph);
}

// Fields and geometry are set up first, then the buffers, then the hardware. The geometry has to
// lead: the buffers depend on its size and InitFPGATiming on its vmax_ref. A failed allocation
// returns -1 before anything here is sent to the timing registers.
int32_t SequencedBase::InitChipRegs(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitChipRegs", log_tag());
    // The start-up programs its window in full, and so does the application's first request after it.
    forget_last_window();
    frame_drop.readnum = 0;
    ResetParameters();
    init_geometry();
  }
  // Single mode reads the whole array, larger than the image the buffers were first made for.
  // Outside the settings lock: a frame read holds the buffers' lock before it takes that one.
  if (AllocImageBuffers(0) != 0) return -1;
  std::lock_guard lock(settings_lock());
  InitFPGATiming(handle);
  InitFPGAAndCMOS(handle);  // live mode: single mode off
  single_mode_ = false;
  // IsChipHasFunction answers 0 for a control the camera has, so the result is turned into a plain
  // yes or no for the steps.
  auto offers = [this](CONTROL_ID id) { return IsChipHasFunction(id) == 0; };
  zv::InitSequence init(log_tag(), "InitChipRegs");
  // The order carries meaning: the window sets vmax_ref and the depth sets the USB2 pad, and the
  // exposure step comes after both so that its final values rest on them.
  init.step_if(offers(CONTROL_SPEED), "SetChipSpeed", [&] { return SetChipSpeed(handle, usbspeed); })
      .step("SetChipResolution", [&] { return SetChipResolution(handle, 0, 0, camx, camy); })
      .step_if(offers(CONTROL_USBTRAFFIC), "SetChipUSBTraffic", [&] { return SetChipUSBTraffic(handle, usbtraffic); })
      .step_if(offers(CONTROL_GAIN), "SetChipGain",
               [&] {
                 // With init_gain_direct only the digital gain is sent. SetChipGain would, outside
                 // stream mode, also overwrite the three colour gains with the gain value.
                 if (!seq_.init_gain_direct) return SetChipGain(handle, camgain);
                 WriteFPGADigitalGain(handle);
                 return 0;
               })
      .step_if(offers(CONTROL_OFFSET), "SetChipOffset", [&] { return SetChipOffset(handle, camoffset); })
      .step_if(offers(CONTROL_BITSMODE), "SetChipBitsMode", [&] { return SetChipBitsMode(handle, cambits); })
      .step_if(offers(CONTROL_EXPOSETIME), "SetChipExposeTime", [&] { return SetChipExposeTime(handle, camtime); })
      .step_if(offers(CONTROL_WBRED), "SetChipWBRed", [&] { return SetChipWBRed(handle, camred2green); })
      .step_if(offers(CONTROL_WBGREEN), "SetChipWBGreen", [&] { return SetChipWBGreen(handle, camgreen); })
      .step_if(offers(CONTROL_WBBLUE), "SetChipWBBlue", [&] { return SetChipWBBlue(handle, camblue2green); })
      .step_if(seq_.init_cool_pwm_last && offers(CONTROL_COOLER), "SetChipCoolPWM",
               [&] { return SetChipCoolPWM(handle, 0.0); });
  forget_last_window();
  return init.result();
}

// ---- live and single frames ----

// Stream mode only: the reader is set up again when the output format changed or it is down. The
// live frame calls this under the settings lock, so the reader restarts from the reading thread.
void SequencedBase::UpdateParameters(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (streammode != 1) return;
  const zv::StreamFormat format = output_format();
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|%s|oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey || "
                    "oldchipoutputbits != chipoutputbits || islive == 0",
                    log_tag());
  if (seq_.update_sets_depth) set_transfer_depth(handle, cambits == 8 ? 8 : 16, cambits);
  // The format is read again instead of reusing the one above, because set_transfer_depth may have
  // changed chipoutputbits in between.
  live_session().ensure(output_format());
}

int32_t SequencedBase::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  WriteCMOSAnalogGainRed(handle, camred2green);
  WriteCMOSAnalogGainGreen(handle, camgreen);
  WriteCMOSAnalogGainBlue(handle, camblue2green);
  // Single mode has to be off before the exposure call, which in stream mode starts the capture
  // again. The reader is checked after that, by UpdateParameters.
  leave_single_mode(handle);
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  // A reader that did not come up is reported here, as UpdateParameters returns nothing. Outside
  // stream mode no reader is expected and the call succeeds.
  return streammode == 1 && islive == 0 ? -1 : 0;
}

int32_t SequencedBase::StopLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|StopLiveExposure", log_tag());
  live_session().stop();
  // Without this, asking for the same window again in stream mode would return early as unchanged
  // and program nothing.
  forget_last_window();
  return 0;
}

int32_t SequencedBase::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                      uint32_t* channels, uint8_t* buffer) {
  return get_ddr_single_frame(handle, width, height, bpp, channels, buffer);
}
