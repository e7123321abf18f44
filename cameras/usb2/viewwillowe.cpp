#include "cameras/usb2/viewwillowe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "camera/window.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;

constexpr uint32_t kWillowWidth = 1280;
constexpr uint32_t kWillowHeight = 1024;
// The 0xB8 data stage: [0, register, value] and zeros.
constexpr uint16_t kWillowRegisterStage = 19;
constexpr uint16_t kWillowTimingBlock = 64;
constexpr size_t kWillowMessageBytes = 5;
constexpr uint8_t kWillowStopMessage = 0x00;    // before a window change
constexpr uint8_t kWillowStartMessage = 0x04;   // [0x04, 0x0A, ...] after it
constexpr uint8_t kWillowStartCommand = 0x0A;
constexpr uint8_t kWillowBalanceMessage = 0x03;  // [0x03, R, G, G, B]
constexpr uint8_t kWillowNeutralBalance = 0x40;

// Sensor registers.
constexpr uint8_t kWillowFrameStep = 0x05;  // 1 then 0: exposures shorter than one frame
constexpr uint8_t kWillowFramesLow = 0x06;
constexpr uint8_t kWillowFramesHigh = 0x07;
constexpr uint8_t kWillowLinesLow = 0x08;
constexpr uint8_t kWillowLinesHigh = 0x09;
constexpr uint8_t kWillowGainLow = 0x1C;
constexpr uint8_t kWillowGainHigh = 0x1D;
constexpr uint8_t kWillowGainRange = 0x1E;
constexpr uint8_t kWillowOffsetLow = 0x1F;
constexpr uint8_t kWillowOffsetHigh = 0x20;

struct WillowRegister {
  uint8_t reg;
  uint8_t value;
};

// The two sensor windows; hwmode is the index. Each carries its registers, the 0xB5 timing
// values and the frame time and line count the exposure is counted in.
struct WillowWindow {
  uint32_t width, height;
  std::span<const WillowRegister> registers;
  std::array<uint16_t, 4> timing;
  double frame_ms;
  double lines;
};

// 0x7F/0x7E and 0x7D/0x7C: 24000 and 1064, high byte first.
constexpr WillowRegister kWillowFullRegisters[] = {
    {0x01, 0x00}, {0x7F, 0x5D}, {0x7E, 0xC0}, {0x7D, 0x04}, {0x7C, 0x28}};
// 0x7F/0x7E and 0x7D/0x7C: 14400 and 512; 0x16/0x17 pack 380 and 300 (the low four bits of 300 in
// 0x17's high nibble).
constexpr WillowRegister kWillowSmallRegisters[] = {{0x01, 0x02}, {0x16, 0x7C}, {0x17, 0xC1}, {0x18, 0x12},
                                                    {0x7F, 0x38}, {0x7E, 0x40}, {0x7D, 0x02}, {0x7C, 0x00}};

constexpr WillowWindow kWillowWindows[] = {
    {kWillowWidth, kWillowHeight, kWillowFullRegisters, {201, 1481, 26, 1050}, 40.0, 1063.0},
    {640, 480, kWillowSmallRegisters, {201, 841, 26, 506}, 11.0, 511.0},
};
constexpr uint32_t kWillowFullMode = 0;
constexpr uint32_t kWillowSmallMode = 1;

const WillowWindow& willow_window(uint32_t hwmode) {
  return kWillowWindows[hwmode == kWillowSmallMode ? kWillowSmallMode : kWillowFullMode];
}

// A window value rounded up to a multiple of 4, in 64 bits so that no value near the top wraps.
constexpr uint64_t willow_round4(uint32_t v) { return (uint64_t{v} + 3) & ~uint64_t{3}; }

// Whole frames and the lines of the rest of an exposure, as the frame-time registers count it.
struct WillowExposure {
  uint16_t frames;
  uint16_t lines;
  bool within_one_frame;
};

WillowExposure willow_exposure(double microseconds, const WillowWindow& w) {
  // A negative or undefined time programs the shortest exposure.
  const double ms = std::isnan(microseconds) ? 0.0 : std::max(microseconds, 0.0) / 1000.0;
  const double rest = std::fmod(ms, w.frame_ms);
  // Two registers hold the frame count: a longer exposure gets the longest they hold, not a wrapped one.
  return {.frames = zv::saturate_to<uint16_t>(std::trunc(ms / w.frame_ms)),
          .lines = zv::saturate_to<uint16_t>(w.lines - rest * w.lines / w.frame_ms),
          .within_one_frame = ms < w.frame_ms};
}

// The gain as the sensor's code: c = trunc(g * 71.7) below 3585 on the low range, up to 7169 on
// the high one (0x1E 0x3F); none for the top of the range or a negative gain.
struct WillowGain {
  uint16_t code;
  uint8_t range;
};
constexpr int64_t kWillowGainStep = 3585;

std::optional<WillowGain> willow_gain(double gain) {
  const auto c = zv::saturate_to<int64_t>(gain * kWillowGainStep * 2 / 100);
  if (c < 0 || c >= 2 * kWillowGainStep) return std::nullopt;
  if (c < kWillowGainStep) return WillowGain{static_cast<uint16_t>(4096 - c), 0x00};
  return WillowGain{static_cast<uint16_t>(7681 - c), 0x3F};
}

// A white-balance value as the camera's byte: 0 gives 64, 100 gives 255.
uint8_t willow_balance_byte(double value) { return zv::saturate_to<uint8_t>(value * 191 / 100 + 64); }

uint8_t willow_low(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t willow_high(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

// clang-format off
constexpr zv::ControlRange kWillowRanges[] = {
    {.id = CONTROL_WBRED, .min = 1, .max = 100, .step = 1, .initial = 30.0},
    {.id = CONTROL_WBBLUE, .min = 1, .max = 100, .step = 1, .initial = 30.0},
    {.id = CONTROL_WBGREEN, .min = 1, .max = 100, .step = 1, .initial = 30.0},
    {.id = CONTROL_GAIN, .min = 1, .max = 100, .step = 1, .initial = 30.0},
    {.id = CONTROL_OFFSET, .min = 0, .max = 255, .step = 1, .initial = 10.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0, .max = 255, .step = 1},
    {.id = CONTROL_EXPOSETIME, .min = 1, .max = 3.6e9, .step = 1, .initial = 20000.0},
    {.id = CONTROL_SPEED, .min = 0, .max = 2, .step = 1, .initial = 0.0},
    {.id = CONTROL_BITSMODE, .min = 8, .max = 8, .step = 8, .initial = 8.0},
};
// clang-format on

// The single- and live-frame capabilities are offered as the camera states them, though no
// frame is read.
constexpr zv::ModelProfile kViewWillowE{
    .identity = {.camera_type = 1006, .class_name = "VIEWWILLOWE"},
    .geometry = {.width = kWillowWidth, .height = kWillowHeight, .pixel_width_um = 3.63, .pixel_height_um = 3.63,
                 .bayer_pattern = 3},
    .controls = kWillowRanges,
    .capabilities = {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CONTROL_GAIN, CONTROL_OFFSET, CONTROL_EXPOSETIME,
                     CONTROL_BITSMODE, CAM_BAYERPATTERN, CAM_8BITMODE, CONTROL_VCAM, CAM_SINGLEFRAME, CAM_LIVEFRAME,
                     CAM_COLORBUFFER},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x86},
};

}  // namespace

VIEWWILLOWE::VIEWWILLOWE() : ZORBASE(kViewWillowE) {
  // The chip as the camera states it, not the pixel area.
  ccdchipw = 4.6;
  ccdchiph = 3.7;
  camchannels = 1;
  hwmode = kWillowFullMode;
  onlyStartX = onlyStartY = 0;
  onlySizeX = kWillowWidth;
  onlySizeY = kWillowHeight;
}

int32_t VIEWWILLOWE::SetSensorReg(uint64_t handle, uint8_t reg, uint8_t value) {
  uint8_t stage[kWillowRegisterStage] = {0, reg, value};
  return vendTXD_Ex(handle, zv::kRequestSensorRegisterWrite, 0, 0, stage, sizeof stage);
}

int32_t VIEWWILLOWE::send_message(uint64_t handle, std::span<const uint8_t> message) {
  std::array<uint8_t, kWillowMessageBytes> bytes{};
  const size_t n = std::min(message.size(), bytes.size());
  std::copy_n(message.begin(), n, bytes.begin());
  return iTXD_Ex(handle, bytes.data(), static_cast<uint32_t>(n), intoutep);
}

int32_t VIEWWILLOWE::send_white_balance(uint64_t handle) {
  const uint8_t green = willow_balance_byte(camgreen);
  const uint8_t message[] = {kWillowBalanceMessage, willow_balance_byte(camred2green), green, green,
                             willow_balance_byte(camblue2green)};
  return send_message(handle, message);
}

int32_t VIEWWILLOWE::InitChipRegs(uint64_t handle) {
  std::lock_guard lock(settings_lock());  // the settings reach the camera as one set
  if (int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  if (int32_t r = SetChipExposeTime(handle, camtime)) return r;
  if (int32_t r = SetChipGain(handle, camgain)) return r;
  return SetChipResolution(handle, 0, 0, kWillowWidth, kWillowHeight);
}

int32_t VIEWWILLOWE::SetChipOffset(uint64_t handle, double offset) {
  camoffset = offset;
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipOffset|SetChipOffset camoffset=%f", offset);
  const uint16_t n = zv::saturate_to<uint16_t>(offset);
  SetSensorReg(handle, kWillowOffsetLow, willow_low(n));
  SetSensorReg(handle, kWillowOffsetHigh, willow_high(n));
  return 0;
}

// Counted in whole frames and the lines of the rest, in the window the camera has now.
int32_t VIEWWILLOWE::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());
  camtime = microseconds;
  const WillowExposure e = willow_exposure(microseconds, willow_window(hwmode));
  SetSensorReg(handle, kWillowFramesLow, willow_low(e.frames));
  SetSensorReg(handle, kWillowFramesHigh, willow_high(e.frames));
  if (e.within_one_frame) {
    SetSensorReg(handle, kWillowFrameStep, 1);
    SetSensorReg(handle, kWillowFrameStep, 0);
  }
  SetSensorReg(handle, kWillowLinesLow, willow_low(e.lines));
  SetSensorReg(handle, kWillowLinesHigh, willow_high(e.lines));
  return 0;
}

int32_t VIEWWILLOWE::SetChipGain(uint64_t handle, double gain) {
  camgain = gain;
  const std::optional<WillowGain> g = willow_gain(gain);
  if (!g) return 0;
  SetSensorReg(handle, kWillowGainLow, willow_low(g->code));
  SetSensorReg(handle, kWillowGainHigh, willow_high(g->code));
  SetSensorReg(handle, kWillowGainRange, g->range);
  return 0;
}

// Each setter stores its value and sends all three.
int32_t VIEWWILLOWE::set_white_balance(uint64_t handle, const char* op, const char* name, std::atomic<double>& stored,
                                       double value) {
  stored = value;
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|%s|%s %s=%f", op, op, name, value);
  send_white_balance(handle);
  return 0;
}

int32_t VIEWWILLOWE::SetChipWBRed(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBRed", "camred2green", camred2green, value);
}

int32_t VIEWWILLOWE::SetChipWBGreen(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBGreen", "camgreen", camgreen, value);
}

int32_t VIEWWILLOWE::SetChipWBBlue(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBBlue", "camblue2green", camblue2green, value);
}

int32_t VIEWWILLOWE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (profile()->control(id) == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|GetControlMinMaxStepValue|GetControlMinMaxStepValue");
    return -1;
  }
  return ZORBASE::GetControlMinMaxStepValue(id, min, max, step);
}

// The sensor reads one of two windows; the region is cut from it. Bins are not applied.
int32_t VIEWWILLOWE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipResolution|SetChipResolution x=%u y=%u xsize=%u ysize=%u", x,
                    y, xsize, ysize);
  const uint64_t right = willow_round4(x) + willow_round4(xsize);
  const uint64_t bottom = willow_round4(y) + willow_round4(ysize);
  if (right > kWillowWidth || bottom > kWillowHeight) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipResolution|x + xsize > VIEWWILLOWE_MAX_WIDTH || y + ysize > "
                                 "VIEWWILLOWE_MAX_HEIGHT");
    return -1;
  }
  // On the sensor, so each rounded value fits 32 bits.
  const zv::Rect region{static_cast<uint32_t>(willow_round4(x)), static_cast<uint32_t>(willow_round4(y)),
                        static_cast<uint32_t>(willow_round4(xsize)), static_cast<uint32_t>(willow_round4(ysize))};
  const uint32_t mode = right <= 640 && bottom <= 480 ? kWillowSmallMode : kWillowFullMode;
  const WillowWindow& w = willow_window(mode);

  std::lock_guard lock(settings_lock());
  if (mode == kWillowFullMode)
    OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipResolution|chipoutput resolution is 1280x1024");
  const uint8_t stop[] = {kWillowStopMessage};
  send_message(handle, stop);
  for (const WillowRegister& r : w.registers) SetSensorReg(handle, r.reg, r.value);
  uint8_t block[kWillowTimingBlock] = {};
  for (size_t i = 0; i < w.timing.size(); ++i) {
    block[1 + 2 * i] = willow_high(w.timing[i]);
    block[2 + 2 * i] = willow_low(w.timing[i]);
  }
  vendTXD_Ex(handle, zv::kRequestTimingBlock, 0, 0, block, sizeof block);
  hwmode = mode;
  const uint8_t start[kWillowMessageBytes] = {kWillowStartMessage, kWillowStartCommand};
  send_message(handle, start);
  // The camera's white balance goes back to neutral; the stored values are not sent again.
  const uint8_t neutral[] = {kWillowBalanceMessage, kWillowNeutralBalance, kWillowNeutralBalance,
                             kWillowNeutralBalance, kWillowNeutralBalance};
  send_message(handle, neutral);
  if (mode == kWillowSmallMode)
    OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipResolution|chipoutput resolution is 640x480");

  apply_window({.key = window_key(region.x, region.y, region.width, region.height),
                .output = {0, 0, w.width, w.height},
                .region = region,
                .image_width = region.width,
                .image_height = region.height,
                .unbinned = {unbinningx, unbinningy, unbinningxsize, unbinningysize},
                .effective = zv::Rect{0, 0, region.width, region.height},
                .overscan = zv::Rect{}});
  psize = w.width * w.height;
  totalp = 1;
  readp = 1;
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|VIEWWILLOWE|SetChipResolution|chipoutputx=%u chipoutputy=%u chipoutputsizex=%u "
                    "chipoutputsizey=%u",
                    chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipResolution|roixstart=%u roiystart=%u roixsize=%u roiysize=%u",
                    roixstart, roiystart, roixsize, roiysize);
  return 0;
}

// No frame path: the single-frame operations refuse.
int32_t VIEWWILLOWE::BeginSingleExposure(uint64_t) { return -1; }
int32_t VIEWWILLOWE::CancelExposing(uint64_t) { return -1; }
int32_t VIEWWILLOWE::CancelExposingAndReadout(uint64_t) { return -1; }

// The camera's stream starts, but no reader takes it.
int32_t VIEWWILLOWE::BeginLiveExposure(uint64_t handle) {
  live_session().arm();
  return beginVideo(handle);
}

int32_t VIEWWILLOWE::StopLiveExposure(uint64_t) {
  live_session().disarm();
  return 0;
}

int32_t VIEWWILLOWE::IsChipHasFunction(CONTROL_ID id) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|IsChipHasFunction|IsChipHasFunction CONTROL_ID=%d",
                    static_cast<int>(id));
  return ZORBASE::IsChipHasFunction(id);
}

// Kept for the exposure's sake only: nothing is sent.
int32_t VIEWWILLOWE::SetChipSpeed(uint64_t, uint32_t speed) {
  usbspeed = speed;
  return 0;
}

int32_t VIEWWILLOWE::SetChipBitsMode(uint64_t, uint32_t) {
  std::lock_guard lock(settings_lock());
  cambits = 8;
  return 0;
}

int32_t VIEWWILLOWE::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|VIEWWILLOWE|SetChipBinMode|SetChipBinMode %d %d", xbin, ybin);
  std::lock_guard lock(settings_lock());
  isfocusmode = 0;
  return ZORBASE::SetChipBinMode(handle, xbin, ybin);
}

bool VIEWWILLOWE::IsFrameEmpty(uint8_t* frame, uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t{width} * height;
  if (bytes == 0 || frame == nullptr) return true;
  // From the end: a frame that stopped short has its zeros there.
  for (uint64_t i = bytes; i > 0; --i)
    if (frame[i - 1] != 0) return false;
  return true;
}

// No frame is ever read: a success would hand the application sizes and pixels nobody wrote.
int32_t VIEWWILLOWE::GetLiveFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) {
  return static_cast<int32_t>(ZORVEX_ERROR);
}

int32_t VIEWWILLOWE::GetSingleFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }

ZORVEX_REGISTER_CAMERA(VIEWWILLOWE)
