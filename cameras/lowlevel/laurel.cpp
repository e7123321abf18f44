// LAUREL's constants, settings, InitChipRegs and window. Exposures and frames are in
// laurel_frames.cpp.
#include "cameras/lowlevel/laurel.h"

#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "cameras/lowlevel/laurel_window.h"
#include "cameras/lowlevel/packet_word.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace {

using zv::kLogLevel;
namespace ll = zv::lowlevel;

// The answer to a depth or a window that is not taken, cast once to the signed type the setters
// return.
constexpr int32_t kLaurelRefused = static_cast<int32_t>(ZORVEX_ERROR);
constexpr double kPixelUm = 4.63;
constexpr double kWhiteBalance = 16.0;
constexpr double kStartExposureUs = 20000.0;
constexpr double kLaurelShortestUs = 50.0;
// The live sensor is the image without its margins.
constexpr uint32_t kLiveSensorWidth = ll::kLaurelEffective.width;
constexpr uint32_t kLiveSensorHeight = ll::kLaurelEffective.height;

// LowLevelA9 flags: all off, the DDR buffer on, and the single-frame set-up.
constexpr uint8_t kA9Reset = 0xFF;
constexpr uint8_t kA9DdrOn = 0x11;
constexpr uint8_t kA9SingleSetup = 0x44;
constexpr uint16_t kFpgaReset = 1;
constexpr uint16_t kFpgaResetValue = 64;
constexpr uint16_t kFpgaCaptureMode = 57;
constexpr uint32_t kSingleSetupPauseMs = 100;

// One range serves red, green and blue. Its initial value is the constant the constructor stores
// in the three members, so the reported start and the first packet agree.
constexpr zv::ControlRange laurel_white_balance(CONTROL_ID id) {
  return {.id = id, .min = 1.0, .max = 239.0, .step = 1.0, .initial = kWhiteBalance};
}
constexpr zv::ControlRange laurel_byte_range(CONTROL_ID id) {
  return {.id = id, .min = 0.0, .max = 255.0, .step = 1.0};
}
constexpr zv::ControlRange laurel_temperature(CONTROL_ID id) {
  return {.id = id, .min = -50.0, .max = 50.0, .step = 0.5};
}

constexpr zv::ControlRange kLaurelRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    laurel_white_balance(CONTROL_WBRED),
    laurel_white_balance(CONTROL_WBBLUE),
    laurel_white_balance(CONTROL_WBGREEN),
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = 3624.0, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 80.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0},
    // Answered although the speed is not offered.
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0},
    laurel_byte_range(CONTROL_USBTRAFFIC),
    laurel_byte_range(CONTROL_COOLPWM),
    laurel_byte_range(CONTROL_MANUALPWM),
    laurel_temperature(CONTROL_COOLTEMP),
    laurel_temperature(CONTROL_COOLER),
};

// Width and height here are the single-frame output with its margins; init_camera narrows
// ccdimagew and ccdimageh to the effective area for live.
constexpr zv::ModelProfile kLaurelModel{
    .identity = {.camera_type = 4054, .class_name = "LAUREL"},
    .geometry = {.width = ll::kLaurelOutputWidth,
                 .height = ll::kLaurelOutputHeight,
                 .pixel_width_um = kPixelUm,
                 .pixel_height_um = kPixelUm,
                 .bayer_pattern = 4,
                 .output_bits = 8},
    .controls = kLaurelRanges,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_WBRED,     CONTROL_WBBLUE,   CONTROL_WBGREEN,
                     CONTROL_GAMMA,      CONTROL_GAIN,       CONTROL_OFFSET,    CONTROL_EXPOSETIME, CONTROL_BITSMODE,
                     CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,   CONTROL_COOLPWM,   CONTROL_MANUALPWM, CONTROL_COOLER,
                     CAM_BAYERPATTERN,   CAM_8BITMODE,       CAM_16BITMODE,     CONTROL_DDR,      CAM_SINGLEFRAME,
                     CAM_LIVEFRAME,      CAM_COLORBUFFER},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64},
    .flags = {.usb3 = true, .cooled = true, .ddr = true},
};

// The DDR frame loop's log texts, in the camera's own function.
constexpr zv::DdrReadTexts kLaurelDdrTexts{.function = "GetSingleFrame"};

// The frame in the DDR memory: the level in 512-byte units read as a byte count, the estimate the
// frame's bytes less 512000, three packets of the first cycle left to the later ones, and the
// pieces left at the end by the camera's rule; the 32-byte header dropped, the capture and the
// status left alone, no cue.
constexpr zv::DdrReadOptions kLaurelDdr{.frames = 1,
                                  .kp1 = 3,
                                  .kp2 = 0,
                                  .ddr_unit = 1,
                                  .frame_end = false,
                                  .level_format = zv::DdrLevelFormat::Le24,
                                  .target_margin = 100,
                                  .head_search = true,
                                  .stop_capture = false,
                                  .firmware_date = false,
                                  .texts = &kLaurelDdrTexts,
                                  .estimate_less = 512000,
                                  .pieces_rule = zv::PiecesRule::Laurel,
                                  .front_drop = 32,
                                  .moves_status = false};

// The state before init_camera has run: 8 bits and stream mode 1 match its live branch, while its
// single branch moves cambits to 16. The start exposure is the constant that init_camera also puts
// into lastexposure_, so change both uses together.
constexpr zv::LowLevelProfile kLaurelLowLevel{
    .model = kLaurelModel,
    .exposure_us = kStartExposureUs,
    .gain = 1.0,
    .offset = 0.0,
    .bits = 8,
    .stream_mode = 1,
    .skip_frames = 1,
    .offset_policy = {.scale = 1, .twice = false, .change_flag = false},
    .bits_policy = zv::BitsPolicy::EightOrSixteenOnly,
    .speed_policy = zv::SpeedPolicy::Capability,
    .traffic_policy = zv::TrafficPolicy::LowLevelA5,
    .level_format = zv::DdrLevelFormat::Le24,
    .single = {.ddr = kLaurelDdr},
};

}  // namespace

// White balance must hold a value before the first gain packet, since that packet carries all
// three colours along with the gain. The single-frame read uses the same DDR options as the
// profile.
LAUREL::LAUREL() : zv::LowLevelBase(kLaurelLowLevel, kFrames) {
  camred2green = camblue2green = camgreen = kWhiteBalance;
  ddr_single_read = {.ddr = kLaurelDdr, .mark_reading = false, .stop_capture_after = false};
}

// ---- settings ----

void LAUREL::send_gain_and_white_balance(uint64_t handle) {
  // Gain and the three colours share one packet, in the order gain, red, 0, green, 0, blue. No
  // colour can be sent alone, so the words are always built from the stored members.
  LowLevelA4(handle, zv::packet_word(camgain), zv::packet_word(camred2green), 0, zv::packet_word(camgreen), 0,
             zv::packet_word(camblue2green));
}

// The store has to come before the send, which reads the members and not the argument: in the
// other order the camera would get the previous value. The members are atomic, and no settings
// lock is taken here.
int32_t LAUREL::store_and_send(uint64_t handle, std::atomic<double>& setting, double value) {
  setting = value;
  send_gain_and_white_balance(handle);
  return 0;
}

int32_t LAUREL::SetChipGain(uint64_t handle, double gain) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetChipGain|START   gain = %lf", gain);
  // camgain keeps what in_range returns, not the raw argument, so a later white-balance change
  // sends the same gain word again.
  return store_and_send(handle, camgain, in_range(CONTROL_GAIN, gain));
}

// The colour setters differ just in the member they store. Setting red to 20 with the others at
// their start sends the current gain, then 20, 0, 16, 0, 16.
int32_t LAUREL::SetChipWBRed(uint64_t handle, double value) { return store_and_send(handle, camred2green, value); }
int32_t LAUREL::SetChipWBGreen(uint64_t handle, double value) { return store_and_send(handle, camgreen, value); }
int32_t LAUREL::SetChipWBBlue(uint64_t handle, double value) { return store_and_send(handle, camblue2green, value); }

int32_t LAUREL::SetChipExposeTime(uint64_t handle, double microseconds) {
  camtime = microseconds;
  isexposureupdate = 1;
  // Holds the exposure as asked, while camtime may be raised below. Asked for 20 us, lastexposure_
  // is 20 and both camtime and the packet hold 50.
  lastexposure_ = microseconds;
  if (microseconds < kLaurelShortestUs) camtime = kLaurelShortestUs;
  // The word is unsigned 32-bit, so the top of the control range, 3600000000 us, still fits under
  // 4294967295; larger values are sent as that limit. The transfer's result goes to the log, not
  // to the caller.
  const int32_t ret = LowLevelA3(handle, zv::saturate_to<uint32_t>(camtime.load()));
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetChipExposeTime|time=%f  ret = %d", microseconds, ret);
  return 0;
}

int32_t LAUREL::set_depth(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetCipBitsMode,bits=%u", bits);
  if (!takes_depth(bits)) {
    // A refused depth changes neither cambits nor chipoutputbits, yet the traffic setting is sent
    // again just as after an accepted one.
    SetChipUSBTraffic(handle, usbtraffic);
    return kLaurelRefused;
  }
  // Transfer depth and delivered depth are the same here. Both are stored before the commands go
  // out, so whatever runs after this line sees the new depth.
  chipoutputbits = cambits = bits;
  const int32_t ret = LowLevelA7(handle, bits == 16 ? 1 : 0);
  SetChipUSBTraffic(handle, usbtraffic);
  // The answer is that of the depth command; the traffic command sent after it does not alter it.
  return ret;
}

int32_t LAUREL::SetDDR(uint64_t handle, double value) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetDDR| START");
  // Exactly 1.0 switches the buffer on; every other value, 0.5 or 2.0 included, takes the off
  // branch.
  if (value == 1.0) {
    // The reset goes first and the buffer flag second, the same pair in the same order as in
    // init_camera. Switching off needs one write.
    LowLevelA9(handle, kA9Reset, 0);
    LowLevelA9(handle, kA9DdrOn, 0);
  } else {
    LowLevelA9(handle, 0, 0);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetDDR| END ret = %d", 0);
  return 0;
}

int32_t LAUREL::ReSetParams2cam(uint64_t handle) {
  // IsChipHasFunction answers 0 for a control that is offered, so the tests in this method read
  // the opposite way from a boolean. Offset goes first, then the colours, then gain, and the first
  // non-zero answer ends the sequence.
  if (IsChipHasFunction(CONTROL_OFFSET) == 0) {
    if (const int32_t r = SetChipOffset(handle, camoffset)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|ReSetParams2cam|ReSetChipOffset");
      return r;
    }
  }
  // Each white-balance step only when its control is offered.
  const struct {
    CONTROL_ID id;
    int32_t (LAUREL::*set)(uint64_t, double);
    // A reference, so the value is read when its step runs and not when the table is built; a
    // setting changed by another thread in between is sent as it then stands.
    std::atomic<double>& value;
  } steps[] = {{CONTROL_WBRED, &LAUREL::SetChipWBRed, camred2green},
               {CONTROL_WBGREEN, &LAUREL::SetChipWBGreen, camgreen},
               {CONTROL_WBBLUE, &LAUREL::SetChipWBBlue, camblue2green}};
  for (const auto& step : steps) {
    if (IsChipHasFunction(step.id) != 0) continue;
    // The setter stores the member's own value back into it. What matters is the packet it sends.
    if (const int32_t r = (this->*step.set)(handle, step.value)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|ReSetParams2cam|white balance %d", static_cast<int>(step.id));
      return r;
    }
  }
  // Without a gain control the refusal itself is the method's answer, even though the steps above
  // have been carried out.
  if (const int32_t refused = IsChipHasFunction(CONTROL_GAIN)) return refused;
  return SetChipGain(handle, camgain);
}

// ---- geometry ----

int32_t LAUREL::SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) {
  // Nothing is sent to the camera here. Window and frame size still belong to the old bins until
  // the next resolution request or initialisation runs apply_request.
  std::lock_guard lock(settings_lock());
  const int32_t offered = set_square_bins(xbin, ybin);
  // The areas follow the bins in force, whatever the answer.
  const zv::Rect& e = ll::kLaurelEffective;
  const zv::Rect& o = ll::kLaurelOverscan;
  // Whole-number division: a start of 25 at bin 2 becomes 12. The bins in force are divisors, so
  // they must never be 0.
  onlyStartX = e.x / camxbin;
  onlyStartY = e.y / camybin;
  onlySizeX = e.width / camxbin;
  onlySizeY = e.height / camybin;
  // As the camera reports it: the overscan rows' start divided by the x bin.
  overScanStartX = o.x / camxbin;
  overScanStartY = o.y / camxbin;
  overScanSizeX = o.width / camxbin;
  overScanSizeY = o.height / camybin;
  return offered;
}

// Takes no lock itself: SetChipResolution and init_camera both call it with the settings lock
// held, and a new caller must do the same. The request is in binned pixels.
bool LAUREL::apply_request(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const bool stream = streammode == 1;
  const auto w = ll::laurel_window({.x = x, .y = y, .xsize = xsize, .ysize = ysize, .xbin = camxbin, .ybin = camybin,
                                    .stream = stream, .ignore_overscan = isignoreoverscan != 0, .bits = cambits,
                                    .sensor_width = ccdimagew, .sensor_height = ccdimageh});
  // An empty result means the request does not fit. Returning before apply_window leaves the
  // previous window, counters and frame size in force.
  if (!w) return false;
  apply_window(w->window);
  totalp = readp = 1;
  // The first factor is widened so that the product is taken in 64 bits: 16 bits x 20000 x 15000
  // is 4800000000, too large for 32 bits, while the 600000000 bytes after the division fit. It
  // must follow apply_window to use the new output size.
  psize = static_cast<uint32_t>(uint64_t{cambits} * chipoutputsizex * chipoutputsizey / 8);
  // The rows are told to the camera in stream mode alone; a single-frame window changes just the
  // members here.
  if (stream) tell_rows(handle, w->window.key, w->a2_rows, w->a2_ystart);
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetChipResolution|output %u x %u, region %u %u %u %u", chipoutputsizex,
                    chipoutputsizey, roixstart, roiystart, roixsize, roiysize);
  return true;
}

// Every request is applied; its rows are sent while live, unless the stream runs with them.
int32_t LAUREL::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetChipResolution|%u %u %u %u", x, y, xsize, ysize);
  if (apply_request(handle, x, y, xsize, ysize)) {
    // Remembered after acceptance, so a refused request leaves the last good one for init_camera
    // to restore. The key also records the stream mode it was asked in.
    asked_ = window_key(x, y, xsize, ysize);
    return 0;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|SetChipResolution|ERROR x+xsize>ccdimagew or y+ysize>ccdimageh");
  return kLaurelRefused;
}

int32_t LAUREL::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return set_focus_window(focusx, focusy);
}

// ---- InitChipRegs ----

int32_t LAUREL::init_camera(uint64_t handle) {
  {
    // The inner block limits the lock to the register set-up. The pause and the flush at the end
    // run without it, so other threads can reach the settings meanwhile.
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|InitChipRegs");
    lastexposure_ = kStartExposureUs;
    frame_drop.readnum = 0;
    const bool single = streammode != 1;
    if (single) {
      const zv::Rect& e = ll::kLaurelEffective;
      OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|InitChipRegs|only startx,starty,sizex,sizey %d %d %d %d", e.x, e.y,
                        e.width, e.height);
      // Single frames deliver the whole output, margins included, at 16 bits. The effective and
      // overscan areas are therefore set to their places inside it, in unbinned pixels.
      ccdimagew = ll::kLaurelOutputWidth;
      ccdimageh = ll::kLaurelOutputHeight;
      cambits = 16;
      onlyStartX = e.x, onlyStartY = e.y, onlySizeX = e.width, onlySizeY = e.height;
      const zv::Rect& o = ll::kLaurelOverscan;
      overScanStartX = o.x, overScanStartY = o.y, overScanSizeX = o.width, overScanSizeY = o.height;
    } else {
      ccdimagew = kLiveSensorWidth;
      ccdimageh = kLiveSensorHeight;
      cambits = 8;
      // The areas follow the image, which live has no margins: all of it is effective.
      onlyStartX = onlyStartY = 0, onlySizeX = ccdimagew, onlySizeY = ccdimageh;
      overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
    }
    ccdpixelw = ccdpixelh = kPixelUm;
    // Pixels times micrometres over 1000 gives millimetres: 8000 pixels would be 37.04 mm. It is
    // worked out after the mode has chosen the image size, so live reports the smaller chip.
    ccdchipw = ccdimagew * kPixelUm / 1000.0;
    ccdchiph = ccdimageh * kPixelUm / 1000.0;
    if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
      // The depth has to be settled before the region, because apply_request takes the window and
      // the frame's byte count from cambits. A failure ends the initialisation before any mode
      // command is sent.
      if (const int32_t r = SetChipBitsMode(handle, cambits)) {
        OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|InitChipRegs|InitChipRegs SetChipBitsMode error");
        return r;
      }
    }
    LowLevelA0(handle, single ? 1 : 0, 0, 0);
    LowLevelA9(handle, kA9Reset, 0);
    LowLevelA9(handle, kA9DdrOn, 0);
    // The region the application asked for in this mode stays; otherwise (none yet, or one of the
    // other mode, whose regions count from another origin) the whole sensor, so that a first frame
    // is neither empty nor of the other mode's size.
    const bool kept = asked_ && asked_->stream == !single;
    // An empty rectangle stands in when nothing is kept, so asked_ is not dereferenced while
    // unset.
    const zv::Rect r = kept ? asked_->request : zv::Rect{};
    // A kept region can still be refused, for instance after the bins have changed, and then the
    // whole sensor is applied as well. asked_ is not touched either way: a live region survives a
    // spell in single mode and returns with the next live initialisation, unless another request
    // was accepted meanwhile.
    if (!kept || !apply_request(handle, r.x, r.y, r.width, r.height))
      apply_request(handle, 0, 0, ccdimagew / camxbin, ccdimageh / camybin);
    // Live is complete here, with the DDR buffer left on. What follows replaces that state with
    // the single-frame one.
    if (!single) return 0;
    LowLevelA9(handle, kA9Reset, 0);
    fpga.WriteFPGAReg(handle, kFpgaReset, kFpgaResetValue);
    LowLevelA9(handle, kA9SingleSetup, 0);
    // The same register is written twice, 3 and then 2; both writes and their order are part of
    // the sequence.
    fpga.WriteFPGAReg(handle, kFpgaCaptureMode, 3);
    fpga.WriteFPGAReg(handle, kFpgaCaptureMode, 2);
  }
  // The camera gets 100 ms after the last register write before flush_frame runs, so the flush
  // does not start in the middle of the mode change.
  Sleep(kSingleSetupPauseMs);
  flush_frame(handle);
  return 0;
}

ZORVEX_REGISTER_CAMERA(LAUREL)
