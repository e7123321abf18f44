// LowLevelBase's settings: the InitChipRegs skeleton, the setter kit, the DDR switch and level, and the whole-output
// geometry. Exposures and frames are in lowlevel_frames.cpp.
#include "cameras/lowlevel/lowlevel_base.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "camera/saturate.h"
#include "cameras/lowlevel/packet_word.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace zv {
namespace {

constexpr int32_t kRefused = static_cast<int32_t>(ZORVEX_ERROR);
// Paces the stream's A0; single frames take their pause from the init policy.
constexpr uint32_t kModePauseMs = 200;
constexpr uint8_t kA0Single = 1;
constexpr uint8_t kA0Hdr = 2;
constexpr uint16_t kReg39Value = 2;
constexpr uint8_t kA9On = 1;
constexpr uint8_t kA9AllOn = 0xFF;

}  // namespace

LowLevelBase::LowLevelBase(const LowLevelProfile& profile) : LowLevelBase(profile, frame_pipelines_for(profile.live)) {}

// Start values go straight into the fields, without a packet: there is no handle yet. send_mode
// later replaces the depth, the speed and skipframes with those of the mode in use, while gain,
// offset and traffic stay until ReapplyParams sends them.
LowLevelBase::LowLevelBase(const LowLevelProfile& profile, const FramePipelines& frames)
    : KITECOOLBASE(profile.model, frames), lowlevel_(profile) {
  camtime = profile.exposure_us;
  camgain = profile.gain;
  camoffset = profile.offset;
  cambits = chipoutputbits = profile.bits;
  streammode = profile.stream_mode;
  frame_drop.skipframes = profile.skip_frames;
  camchannels = 1;
  usbtraffic = usbspeed = 0;
  live_session().disarm();
  onlyStartX = onlyStartY = 0;
  onlySizeX = ccdimagew;
  onlySizeY = ccdimageh;
  if (profile.chip_width_mm > 0.0) ccdchipw = profile.chip_width_mm;
  if (profile.chip_height_mm > 0.0) ccdchiph = profile.chip_height_mm;
}

// A fixed width in the profile wins, then the width of the current read mode; a mode beyond the
// list keeps the present ccdimagew.
uint32_t LowLevelBase::output_width() const {
  if (lowlevel_.output.width != 0) return lowlevel_.output.width;
  const auto& modes = lowlevel_.model.read_modes;
  const uint32_t mode = read_mode();
  return mode < modes.size() ? modes[mode].width : ccdimagew;
}

uint32_t LowLevelBase::output_height() const {
  if (lowlevel_.output.height != 0) return lowlevel_.output.height;
  const auto& modes = lowlevel_.model.read_modes;
  const uint32_t mode = read_mode();
  return mode < modes.size() ? modes[mode].height : ccdimageh;
}

// The pixel counts are set first because the chip size is worked out from them: 4212 columns of 4
// um pixels give 16.848 mm. A fixed chip size from the profile was stored by the constructor and
// is left alone.
void LowLevelBase::apply_sensor_size() {
  ccdimagew = output_width();
  ccdimageh = output_height();
  // Without a fixed chip size the chip is the pixels of the mode's output.
  if (lowlevel_.chip_width_mm <= 0.0) ccdchipw = ccdpixelw * ccdimagew / 1000.0;
  if (lowlevel_.chip_height_mm <= 0.0) ccdchiph = ccdpixelh * ccdimageh / 1000.0;
}

// Zero bytes per pixel in the profile leaves the sum to the base class. Otherwise the larger of
// the profile's figure and the memory_bytes_per_pixel() hook counts, so the buffer length never
// falls below what the profile asks for.
uint32_t LowLevelBase::GetChipMemoryLength() {
  if (lowlevel_.memory_bytes_per_pixel == 0) return KITECOOLBASE::GetChipMemoryLength();
  const uint32_t bytes = memory_length(std::max(lowlevel_.memory_bytes_per_pixel, memory_bytes_per_pixel()));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetChipMemoryLength|GetChipMemoryLength %u", log_tag(), bytes);
  return bytes;
}

// A model's own last step of init_camera; what an override returns becomes the result of
// init_camera.
int32_t LowLevelBase::init_extras(uint64_t /*handle*/) { return 0; }
void LowLevelBase::before_single_read(uint64_t /*handle*/) {}

uint32_t LowLevelBase::transfer_bits() const { return whole_bytes(chipoutputbits); }

// ---- InitChipRegs ----

void LowLevelBase::whole_output() {
  // Output and region are set to the same rectangle. lastxsize and lastysize are not touched, so
  // until a region is applied, each InitChipRegs comes back here and follows the read mode of that
  // moment.
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = output_width();
  chipoutputsizey = output_height();
  roixstart = roiystart = 0;
  roixsize = chipoutputsizex;
  roiysize = chipoutputsizey;
}

// The A0 mode the camera starts in: bit 0 single frames (DDR, 16 bits) or the stream (8 bits); the HDR-byte models add
// bit 1 for read mode 0 and send it once.
void LowLevelBase::send_mode(uint64_t handle) {
  // Must run before send_settings, which sends the usbspeed and cambits chosen here.
  const InitPolicy& init = lowlevel_.init;
  const bool single = streammode != 1;
  usbspeed = single ? init.single_speed : init.stream_speed;
  cambits = chipoutputbits = single ? 16 : 8;
  frame_drop.skipframes = single ? init.single_skip : init.stream_skip;
  if (init.hdr_mode_byte) {
    // Read mode 0 gives 3 for single frames and 2 for the stream; other read modes give 1 and 0.
    const uint8_t mode = static_cast<uint8_t>((read_mode() == 0 ? kA0Hdr : 0) + (single ? kA0Single : 0));
    LowLevelA0(handle, mode, 0, 0);
    return;
  }
  // The single-frame count comes from the policy, and a count of 0 sends no A0 at all. The stream
  // sends one.
  const uint8_t count = single ? init.single_a0_count : 1;
  const uint32_t pause_ms = single ? init.single_a0_pause_ms : kModePauseMs;
  for (uint8_t i = 0; i < count; ++i) {
    LowLevelA0(handle, single ? kA0Single : 0, 0, 0);
    if (pause_ms != 0) Sleep(pause_ms);
  }
  // The speed is brought to 0 both in the camera and in usbspeed before the FPGA reset, overriding
  // the policy's single_speed, so that send_settings does not raise it again.
  if (single && init.reset_fpga_single) {
    LowLevelA1(handle, 0);
    usbspeed = 0;
    fpga.ResetFPGA(handle);
  }
}

// IsChipHasFunction answers 0 for a control the model has, so a missing speed or depth control is
// skipped rather than treated as an error. A failure of either setter ends the start-up before the
// remaining parameters are sent; the results of ReapplyParams are not looked at.
int32_t LowLevelBase::send_settings(uint64_t handle) {
  if (IsChipHasFunction(CONTROL_SPEED) == 0) {
    if (const int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  }
  if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
    if (const int32_t r = SetChipBitsMode(handle, cambits)) return r;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX | %s | InitChipRegs | ResetParameters", log_tag());
  ReapplyParams(handle);
  return 0;
}

// Runs the stored values through the ordinary setters, so an override in a model applies here too.
// Single frames always ask for the DDR buffer, since they are read out of it; a stream keeps the
// application's choice in ddrvalue. The exposure is not among the values sent.
void LowLevelBase::ReapplyParams(uint64_t handle) {
  SetChipGain(handle, camgain);
  SetChipOffset(handle, camoffset);
  SetChipUSBTraffic(handle, usbtraffic);
  SetDDR(handle, streammode == 1 ? static_cast<double>(ddrvalue) : 1.0);
}

// What the camera was told is forgotten twice. Before, so that no command of the start-up is
// skipped as a repeat; after, so that the application's first depth or window is sent in full even
// if the start-up has just told the same one.
int32_t LowLevelBase::InitChipRegs(uint64_t handle) {
  forget_told();
  const int32_t result = init_camera(handle);
  forget_told();
  // Keeps the mode of this start-up, which streammode may leave behind when it is changed later.
  stream_firmware_ = streammode == 1;
  return result;
}

int32_t LowLevelBase::init_camera(uint64_t handle) {
  // Held for the whole start-up. Setters called from here, such as SetChipGain and
  // SetChipBitsMode, take the same lock again on this thread, so it has to stay a recursive one.
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitChipRegs|streammode %u readmode %u", log_tag(), streammode, read_mode());
  frame_drop.readnum = 0;
  const InitPolicy& init = lowlevel_.init;
  if (init.hdr_mode_byte) fpga.WriteFPGAReg(handle, FPGA_REG39, kReg39Value);
  apply_sensor_size();
  // No region applied yet (or forgotten by a stop or a read-mode change): the whole output, so that a frame taken
  // before SetChipResolution is the whole frame, not an empty one.
  if (lastxsize == 0 || lastysize == 0) whole_output();
  send_mode(handle);
  if (init.read_mode_register) {
    const uint32_t mode = read_mode();
    // Modes 1 and 2 are written as they are; any other mode is written as 0.
    fpga.WriteFPGAReg(handle, FPGA_REG96, static_cast<uint16_t>(mode == 1 || mode == 2 ? mode : 0));
  }
  // The whole output becomes the effective area and the overscan is emptied before the settings go
  // out. Models without this flag keep their areas and send their settings elsewhere, if at all.
  if (init.send_settings) {
    onlyStartX = onlyStartY = 0;
    onlySizeX = ccdimagew;
    onlySizeY = ccdimageh;
    overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
    if (const int32_t r = send_settings(handle)) return r;
  }
  return init_extras(handle);
}

// ---- the setter kit ----

// The packets carry 16-bit words: a value outside the range would go out wrapped.
double LowLevelBase::in_range(CONTROL_ID id, double value) const {
  // NaN is turned into 0 first, because std::clamp cannot order it, and is then held to the range
  // like any value. With a range of 10 to 100, NaN gives 10 and 150 gives 100. A control without a
  // range passes unchanged apart from NaN.
  const ControlRange* range = lowlevel_.model.control(id);
  const double defined = std::isnan(value) ? 0.0 : value;
  if (range == nullptr) return defined;
  // The inner max keeps the upper bound from lying below the lower one, which std::clamp does not
  // allow.
  const double kept = std::clamp(defined, range->min, std::max(range->min, range->max));
  if (kept != value)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|in_range|control %d: %f outside %g..%g, %g used", log_tag(),
                      static_cast<int>(id), value, range->min, range->max, kept);
  return kept;
}

// camtime keeps the time exactly as asked, fractions included; just the packet's copy is converted
// to 32 bits. No control range is applied here, unlike gain and offset.
int32_t LowLevelBase::SetChipExposeTime(uint64_t handle, double microseconds) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|SetChipExposeTime %f", log_tag(), microseconds);
  camtime = microseconds;
  if (lowlevel_.exposure_change_flag) isexposureupdate = 1;
  LowLevelA3(handle, saturate_to<uint32_t>(microseconds));
  return 0;
}

int32_t LowLevelBase::SetChipGain(uint64_t handle, double requested) {
  // Without a gain function in the profile the base class handles the gain, and none of the steps
  // below apply.
  if (lowlevel_.gain_words == nullptr) return ZORBASE::SetChipGain(handle, requested);
  // The gain words follow the sensor width, which an InitZORVEX on another thread sets.
  std::lock_guard lock(settings_lock());
  const double gain = in_range(CONTROL_GAIN, requested);
  // The value kept is the one held to the range, so ReapplyParams sends again what the camera
  // really got.
  camgain = gain;
  if (lowlevel_.gain_change_flag) isgainupdate = 1;
  const GainWords w = lowlevel_.gain_words(gain, ccdimagew);
  if (lowlevel_.gain_log_spaced)
    OutputDebugPrintf(kLogLevel, "ZORVEX| %s |SetChipGain|SetChipGain SetGain=%f Analog Gain=%d  Digital Gain=%d",
                      log_tag(), gain, w[0], w[1]);
  else
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|SetGain=%f Analog Gain=%d  Digital Gain=%d", log_tag(), gain,
                      w[0], w[1]);
  LowLevelA4(handle, w[0], w[1], w[2], w[3], w[4], w[5]);
  return 0;
}

// camoffset holds the offset before scaling; otherwise each ReapplyParams would scale it once
// more. With a scale of 4, an offset of 10 is kept as 10 and sent as 40, in the second word too
// when the policy says twice.
int32_t LowLevelBase::SetChipOffset(uint64_t handle, double requested) {
  const OffsetPolicy& p = lowlevel_.offset_policy;
  const double offset = in_range(CONTROL_OFFSET, requested);
  camoffset = offset;
  const uint16_t o = packet_word(offset * p.scale);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipOffset|%f", log_tag(), offset);
  LowLevelA8(handle, o, p.twice ? o : 0, 0, 0, 0, 0);
  if (p.change_flag) isoffsetupdate = 1;
  return 0;
}

// Outside the stream the requested speed is ignored: SingleKeepsOne records 1 and sends nothing,
// SingleSendsZero records 0 and sends it. In the stream both policies record and send the speed.
// The Capability policy leaves everything to KITEBASE.
int32_t LowLevelBase::SetChipSpeed(uint64_t handle, uint32_t speed) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipSpeed|%u", log_tag(), speed);
  switch (lowlevel_.speed_policy) {
    case SpeedPolicy::Capability:
      return KITEBASE::SetChipSpeed(handle, speed);
    case SpeedPolicy::SingleKeepsOne:
    case SpeedPolicy::SingleSendsZero:
      break;
  }
  if (streammode == 1) {
    usbspeed = speed;
    LowLevelA1(handle, static_cast<uint8_t>(speed));
  } else if (lowlevel_.speed_policy == SpeedPolicy::SingleKeepsOne) {
    usbspeed = 1;
  } else {
    usbspeed = 0;
    LowLevelA1(handle, 0);
  }
  return 0;
}

// ---- what the camera was told ----

bool LowLevelBase::streaming() { return live_session().serves(output_format()); }

void LowLevelBase::forget_told() {
  std::lock_guard lock(settings_lock());
  told().forget();
}

// A repeated depth costs the stream its frame in flight, and changes nothing.
int32_t LowLevelBase::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  // All three must hold. cambits is compared as well because send_mode changes it without telling,
  // and a stream that is not running has no frame to protect, so the depth is then sent again.
  if (told().repeats_depth(bits) && cambits == bits && streaming()) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%u bits, as the stream has them", log_tag(), bits);
    return 0;
  }
  const int32_t result = set_depth(handle, bits);
  // A depth the model refuses changes nothing the camera has; one it took, or a failed transfer
  // that leaves the camera's depth unknown, is told.
  if (takes_depth(bits)) told().tell_depth(result == 0 ? std::optional<uint32_t>(bits) : std::nullopt);
  return result;
}

// Must agree with set_depth: SetChipBitsMode uses the answer to tell a refused depth, which leaves
// the record alone, from one whose transfer failed, which clears it. SixteenElseEight takes any
// depth because set_depth maps it to 16 or 8.
bool LowLevelBase::takes_depth(uint32_t bits) const {
  switch (lowlevel_.bits_policy) {
    case BitsPolicy::SixteenElseEight:
      return true;
    case BitsPolicy::EightOrSixteenOnly:
      return bits == 8 || bits == 16;
    case BitsPolicy::EightTwelveSixteen:
      return bits == 8 || bits == 12 || bits == 16;
  }
  return true;
}

// Returns false just when the rows are a repeat and nothing was sent. A failed A2 also returns
// true, but clears the record, so that the same rows asked again are sent and not taken for a
// repeat.
bool LowLevelBase::tell_rows(uint64_t handle, const WindowKey& key, uint16_t rows, uint16_t ystart) {
  std::lock_guard lock(settings_lock());
  // The key is part of the comparison: the same rows for another region, bin or depth still count
  // as new.
  const SensorRows asked{.key = key, .rows = rows, .first = ystart};
  if (told().repeats_rows(asked) && streaming()) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the rows seem like the last time", log_tag());
    return false;
  }
  const bool taken = LowLevelA2(handle, 0, 0, 0, rows, ystart) == 0;
  told().tell_rows(taken ? std::optional<SensorRows>(asked) : std::nullopt);
  return true;
}

int32_t LowLevelBase::set_depth(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  switch (lowlevel_.bits_policy) {
    case BitsPolicy::SixteenElseEight:
      // A request for 12 bits becomes 8 here.
      bits = bits == 16 ? 16 : 8;
      break;
    case BitsPolicy::EightOrSixteenOnly:
    case BitsPolicy::EightTwelveSixteen:
      // Refuses before cambits and chipoutputbits are written, so a refusal leaves both as they
      // were.
      if (!takes_depth(bits)) {
        OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%u bits refused", log_tag(), bits);
        return kRefused;
      }
      break;
  }
  cambits = chipoutputbits = bits;
  // The packet knows 16 bits or not: 12 goes out as 0, just as 8 does.
  LowLevelA7(handle, bits == 16 ? 1 : 0);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%ubits mode", log_tag(), bits);
  if (lowlevel_.live.bits_eight_or_twelve) UpdateParameters(handle);
  return 0;
}

// LogOnly reports success but neither stores nor sends the value. The other two policies refuse
// when the model lacks the traffic control; with it, Refused hands the value to KITEBASE, while
// LowLevelA5 stores it and sends its own packet.
int32_t LowLevelBase::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  switch (lowlevel_.traffic_policy) {
    case TrafficPolicy::LogOnly:
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipUSBTraffic|%u", log_tag(), traffic);
      return 0;
    case TrafficPolicy::Refused:
      // Without CONTROL_USBTRAFFIC KITEBASE's check refuses.
      if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return kRefused;
      return KITEBASE::SetChipUSBTraffic(handle, traffic);
    case TrafficPolicy::LowLevelA5:
      break;
  }
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return kRefused;
  usbtraffic = traffic;
  LowLevelA5(handle, static_cast<uint8_t>(traffic));
  return 0;
}

// The two A9 policies read the value differently: 2.0 switches the buffer off under A9OneOnly and
// on under A9NonZero. A9NonZero also records the state in ddrvalue, which ReapplyParams uses for a
// stream; A9OneOnly leaves ddrvalue alone.
int32_t LowLevelBase::SetDDR(uint64_t handle, double value) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetDDR|%f", log_tag(), value);
  switch (lowlevel_.ddr_switch) {
    case DdrSwitch::Fpga30:
      return ZORBASE::SetDDR(handle, value);
    case DdrSwitch::A9OneOnly:
      LowLevelA9(handle, value == 1.0 ? kA9On : 0, 0);
      return 0;
    case DdrSwitch::A9NonZero:
      ddrvalue = value != 0.0 ? 1 : 0;
      LowLevelA9(handle, value != 0.0 ? kA9AllOn : 0, 0);
      return 0;
  }
  return 0;
}

// The value is stored for later use and not sent itself; what goes to the camera is the current
// exposure again. The slot is written first so that it already holds the new value when the
// exposure is set. The result is that of the exposure.
int32_t LowLevelBase::keep_white_balance(uint64_t handle, std::atomic<double>& slot, double value) {
  slot = value;
  return SetChipExposeTime(handle, camtime);
}

int32_t LowLevelBase::SetChipWBRed(uint64_t handle, double value) {
  if (lowlevel_.white_balance == WhiteBalancePolicy::Kite) return KITECOOLBASE::SetChipWBRed(handle, value);
  return keep_white_balance(handle, camred2green, value);
}

int32_t LowLevelBase::SetChipWBGreen(uint64_t handle, double value) {
  if (lowlevel_.white_balance == WhiteBalancePolicy::Kite) return KITECOOLBASE::SetChipWBGreen(handle, value);
  return keep_white_balance(handle, camgreen, value);
}

int32_t LowLevelBase::SetChipWBBlue(uint64_t handle, double value) {
  if (lowlevel_.white_balance == WhiteBalancePolicy::Kite) return KITECOOLBASE::SetChipWBBlue(handle, value);
  return keep_white_balance(handle, camblue2green, value);
}

// The camera is asked for its level just in stream mode; otherwise the answer is the level last
// stored in ddr_level_. A negative reading is stored as 0, so a failed read does not turn into a
// huge unsigned level.
double LowLevelBase::GetDDR(uint64_t handle) {
  if (!lowlevel_.reads_ddr_level) return ZORBASE::GetDDR(handle);
  if (streammode == 1) {
    const int32_t level = fpga.read_ddr_level(handle, lowlevel_.level_format);
    ddr_level_ = level > 0 ? static_cast<uint32_t>(level) : 0;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetDDR|GetDDR %u", log_tag(), ddr_level_.load());
  return static_cast<double>(ddr_level_.load());
}

// ---- geometry ----

int32_t LowLevelBase::focus_window() {
  std::lock_guard lock(settings_lock());
  // The strip replaces the window: the next window request is new, whatever the bins. It is the
  // same wherever its centre: asked again, it changes nothing.
  told().tell_focus_strip(set_focus_geometry());
  return 0;
}

int32_t LowLevelBase::SetZORVEXReadMode(uint64_t handle, uint32_t mode) {
  std::lock_guard lock(settings_lock());
  // The window is forgotten after a successful change and not before, so a refused mode leaves the
  // current region valid. Both steps share the lock, which keeps another thread from setting a
  // region between them.
  const int32_t result = ZORBASE::SetZORVEXReadMode(handle, mode);
  // The output width follows the mode: the next region is applied in full.
  if (result == 0) forget_last_window();
  return result;
}

int32_t LowLevelBase::SetStreamMode(uint64_t handle, uint8_t mode) {
  // Forgotten before the switch, so that a depth or rows told in the old mode cannot make a
  // request in the new one look like a repeat.
  forget_told();
  return KITECOOLBASE::SetStreamMode(handle, mode);
}

// The request is in binned pixels, the region in output pixels: at bin 2, a request of 1000 x 800
// at 100,50 cuts 2000 x 1600 at 200,100, and the image stays 1000 x 800. This changes no state;
// SetChipResolution applies the result.
zv::Window LowLevelBase::plan_region(const WindowKey& key) const {
  const Rect& r = key.request;
  const Rect output{0, 0, output_width(), output_height()};
  const Rect region{key.xbin * r.x, key.ybin * r.y, key.xbin * r.width, key.ybin * r.height};
  return {.key = key,
          .output = output,
          .region = clamp_to_output(region, output.width, output.height),
          .image_width = r.width,
          .image_height = r.height,
          .effective = r,
          .overscan = Rect{}};
}

// Nothing goes to the camera: the frame pipeline bins. SALLOWPRO takes any other key as 1x1 and reports the effective
// area in binned pixels (its trims are all 0, so the area is the whole output over the bin).
int32_t LowLevelBase::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  const bool listed = (xbin == 1 && ybin == 1) || (xbin == 2 && ybin == 2);
  if (listed && lowlevel_.output.bins_set_effective_area) {
    // KITEBASE decides first, so a refused bin leaves the areas untouched.
    if (const int32_t refused = KITEBASE::SetChipBinMode(handle, xbin, ybin)) return refused;
    onlyStartX = onlyStartY = 0;
    // A 4212-pixel width at bin 2 gives an effective width of 2106.
    onlySizeX = output_width() / xbin;
    onlySizeY = output_height() / ybin;
    overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
    return 0;
  }
  if (!lowlevel_.output.other_bins_are_one || listed) return KITEBASE::SetChipBinMode(handle, xbin, ybin);
  OutputDebugPrintf(kLogLevel, "ZORVEX | %s | SetChipBinMode | the settings not support,using the defaut binmode %u%u",
                    log_tag(), xbin, ybin);
  // An unlisted bin such as 3x3 succeeds as 1x1 if the model offers 1x1, so the caller must read
  // the bins back to learn which are in force.
  if (const int32_t refused = IsChipHasFunction(CAM_BIN1X1MODE)) return refused;
  camxbin = camybin = 1;
  return 0;
}

// The two bins are packed into one decimal key, 2x2 giving 22. A key without a case, such as 23
// for 2x3, asks for 1x1. If the model does not offer the chosen bin, the present bins stay and the
// refusal is returned.
int32_t LowLevelBase::set_square_bins(uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  uint32_t bin = 1;
  CONTROL_ID id = CAM_BIN1X1MODE;
  switch (xbin * 10 + ybin) {
    case 22: bin = 2, id = CAM_BIN2X2MODE; break;
    case 33: bin = 3, id = CAM_BIN3X3MODE; break;
    case 44: bin = 4, id = CAM_BIN4X4MODE; break;
    default: break;
  }
  const int32_t offered = IsChipHasFunction(id);
  if (offered == 0) camxbin = camybin = bin;
  return offered;
}

// The camera sends its whole output; the region is cut on the host.
int32_t LowLevelBase::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  const bool log = lowlevel_.output.log_refusals;
  // The sums are made in 64 bits because x + xsize could wrap in 32 and pass. The bins are not
  // counted here: on a 4212-pixel sensor at bin 2, a width of 4212 passes, although it needs 8424
  // output pixels. plan_region clamps such a region.
  if (uint64_t{x} + xsize > ccdimagew || uint64_t{y} + ysize > ccdimageh) return log ? refuse_window() : kRefused;
  const WindowKey key = window_key(x, y, xsize, ysize);
  const Window w = plan_region(key);
  // The window is planned before this test because the shortcut may need to apply its region
  // again.
  if (same_as_last(key)) {
    // SALLOWPRO sets the region and the output again; its areas stay as its bins left them.
    if (lowlevel_.output.region_before_shortcut) {
      Window region_only = w;
      region_only.effective = region_only.overscan = std::nullopt;
      apply_window(region_only);
    }
    if (log)
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", log_tag());
    return 0;
  }
  apply_window(w);
  totalp = 1;
  readp = 1;
  // Reached just for a new window; a repeated request returns above without raising the flag.
  isresolutionupdate = 1;
  // A region that fits the sensor but not the output after binning became the whole output.
  if (uint64_t{key.xbin} * (uint64_t{x} + xsize) > chipoutputsizex)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the width is reset to %u", log_tag(), chipoutputsizex);
  if (uint64_t{key.ybin} * (uint64_t{y} + ysize) > chipoutputsizey)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the height is reset to %u", log_tag(), chipoutputsizey);
  return 0;
}

}  // namespace zv
