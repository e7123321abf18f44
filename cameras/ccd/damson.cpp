// DAMSON (2001): its parameter block, gain table, exposure inside the frame call, host-cut window,
// timed guide port and focus strip, over the old CCD family's frame read.
#include "cameras/ccd/damson.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "camera/camera_registry.h"
#include "camera/guide_port.h"
#include "camera/mono_sensor_gain_table.h"
#include "camera/read_bound.h"
#include "camera/saturate.h"
#include "cameras/ccd/centred_strip.h"
#include "cameras/ccd/host_cut_window.h"
#include "cameras/ccd/store_only_setters.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace zv::ccd {
namespace {

constexpr uint32_t kDamsonWidth = 1280, kDamsonHeight = 1024;
// Each raw line carries 244 bytes past the image, and 26 lines follow the image's last whole
// group of four.
constexpr uint32_t kDamsonLinePad = 244, kDamsonExtraLines = 26;
constexpr uint32_t kDamsonStripLines = 200;
constexpr uint32_t kDamsonBlockPauseMs = 20, kDamsonLatchPauseMs = 10;
// One row more than the table, because row 0 has no entry of its own: 73 entries give 74 rows, 0
// to 73.
constexpr int32_t kDamsonGainRows = static_cast<int32_t>(kMonoSensorGainTable.size()) + 1;

constexpr ControlRange kDamsonRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = 100.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1000.0, .max = 3.6e9, .step = 1000.0},
};

constexpr ModelProfile kDamsonModel{
    .identity = {.camera_type = 2001, .class_name = "DAMSON"},
    .geometry = {.width = kDamsonWidth, .height = kDamsonHeight, .pixel_width_um = 5.2, .pixel_height_um = 5.2,
                 .output_bits = 8},
    .controls = kDamsonRanges,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_EXPOSETIME,
                     CAM_GUIDERPORT, CAM_8BITMODE, CAM_SINGLEFRAME},
    .bins = {.bin1 = true},
    .endpoints = {.bulk_in = 0x82}};

// Fields not named here keep CcdProfile's defaults, so camtime is held in microseconds, which
// damson_exposure relies on, and the family's cancel and wheel stay on.
constexpr CcdProfile kDamson{.model = kDamsonModel, .chip_width = 6.6, .chip_height = 5.32};

// High byte first; bits above the sixteenth are dropped. 1049 (0x0419) becomes 04 19.
void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The whole raw frame as one packet, the image its first camy lines of camx bytes.
RawFrameSource damson_frame(const ZORBASE& camera) {
  // The cast is unchecked, so this source may only be handed to the frame read of a DAMSON.
  const auto& cam = static_cast<const DAMSON&>(camera);
  // framebytes is what the last set_parameters announced to the camera, so the size read matches
  // the size asked for. The padded line is 1280 + 244 = 1524 bytes wide; the 26 extra lines are
  // read but lie below the height given here.
  return {.packet_bytes = cam.framebytes,
          .exposure_ms = damson_exposure(cam.camtime).ms,
          .width = cam.camx + kDamsonLinePad,
          .height = cam.camy,
          .bits = 8};
}

}  // namespace

// Gain 10 gives floor(7.4 + 0.5) = row 7, table entry 6. Gain 100 gives row 74, which the clamp
// brings back to 73, the last entry. A negative gain ends at row 0.
uint16_t damson_gain_value(int32_t gain) {
  // Rounded to the nearest row; gain 100 would index one row past the table.
  const int32_t row = std::clamp<int32_t>(
      saturate_to<int32_t>(std::floor(gain * static_cast<double>(kDamsonGainRows) / 100.0 + 0.5)), 0,
      kDamsonGainRows - 1);
  return row == 0 ? 0 : kMonoSensorGainTable[static_cast<size_t>(row - 1)];
}

DamsonParameters damson_parameters(uint32_t width, uint32_t height, int32_t gain) {
  DamsonParameters p;
  const uint32_t h4 = height / 4 * 4;
  const uint16_t v = damson_gain_value(gain);
  // The same gain value fills four consecutive 16-bit fields, bytes 0 to 7.
  for (size_t i = 0; i < 4; ++i) put_be16(&p.block[2 * i], v);
  p.block[8] = 0;
  p.block[9] = 12;
  p.block[10] = 0;
  p.block[11] = 20;
  put_be16(&p.block[12], h4 - 1);
  put_be16(&p.block[14], width - 1);
  put_be16(&p.block[16], h4 + 25);
  p.framebytes = (width + kDamsonLinePad) * (h4 + kDamsonExtraLines);
  return p;
}

// 20000 us gives 20 ms; 70000000 us gives 65535 ms with saturated set. The clamp comes before the
// narrowing cast, which would otherwise wrap 70000 to 4464.
DamsonExposure damson_exposure(double microseconds) {
  constexpr uint32_t kLongestMs = 0xFFFF;
  const uint32_t ms = saturate_to<uint32_t>(microseconds / 1000.0);
  return {static_cast<uint16_t>(std::min(ms, kLongestMs)), ms > kLongestMs};
}

int32_t reapply_exposure_then_gain(ZORBASE& camera, uint64_t handle) {
  // A non-zero result here leaves the gain unapplied. DAMSON's own setters only store, so for it
  // this sends nothing.
  if (int32_t r = camera.SetChipExposeTime(handle, camera.camtime)) return r;
  return camera.SetChipGain(handle, camera.camgain);
}

}  // namespace zv::ccd

using zv::ccd::kDamson;

DAMSON::DAMSON() : OldCcdCamera<ZOROLDBASE>(kDamson) {
  camgain = 10.0;
  camtime = 20000.0;
  cambits = 8;
  camchannels = 1;
  zv::ccd::start_with_whole_image(*this);
}

// Wakes the camera, then restores the whole image and the stored settings. No parameter block goes
// out here; BeginSingleExposure sends it. The setters called take the settings lock again, so it
// has to be one that the same thread can re-enter.
int32_t DAMSON::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  uint8_t wake = 0x00;
  if (int32_t r = iTXD_Ex(handle, &wake, 1, intoutep)) return r;
  if (int32_t r = SetChipResolution(handle, 0, 0, camx, camy)) return r;
  return zv::ccd::reapply_exposure_then_gain(*this, handle);
}

int32_t DAMSON::ReSetParams2cam(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  return zv::ccd::reapply_exposure_then_gain(*this, handle);
}

int32_t DAMSON::SetChipExposeTime(uint64_t /*handle*/, double microseconds) {
  std::lock_guard settings(settings_lock());
  // Said when the exposure is set, not at every frame; a re-apply of the same value says nothing.
  const zv::ccd::DamsonExposure e = zv::ccd::damson_exposure(microseconds);
  // The full value is still stored below; only the request is held at 65535 ms.
  if (longest_said_.say_if(e.saturated, microseconds))
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|DAMSON|SetChipExposeTime|%.0f us is longer than the camera holds, %u ms sent",
                      microseconds, static_cast<unsigned>(e.ms));
  return zv::ccd::store_exposure_us(*this, microseconds);
}

// The gain reaches the camera with the next parameter block, not here.
int32_t DAMSON::SetChipGain(uint64_t /*handle*/, double gain) { return zv::ccd::store_gain(*this, gain); }

int32_t DAMSON::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard settings(settings_lock());
  if (int32_t r = zv::ccd::store_host_cut_window(*this, x, y, xsize, ysize, camx, camy, true)) return r;
  // Size of the cut window, not of the raw frame: 8 * 1280 * 1024 / 8 = 1310720 bytes. A refused
  // window returns above and leaves psize and totalp as they were.
  psize = cambits * xsize * ysize / 8;
  totalp = 1;
  return 0;
}

// Three requests in fixed order, block, latch and commit, with a pause after each of the first
// two; the first failure ends the sequence. The block is built from camx and camy, so a smaller
// window changes only the host's cut.
int32_t DAMSON::set_parameters(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  const zv::ccd::DamsonParameters p =
      zv::ccd::damson_parameters(camx, camy, zv::saturate_to<int32_t>(camgain.load()));
  // Stored before the transfer, so it changes even when a request below fails.
  framebytes = p.framebytes;
  auto block = p.block;
  // The byte count is split over the request's value and index: 1600200 goes as 27336 low and 24
  // high.
  if (int32_t r = vendTXD_Ex(handle, zv::kRequestParameterBlock, static_cast<uint16_t>(p.framebytes & 0xFFFF),
                             static_cast<uint16_t>(p.framebytes >> 16), block.data(),
                             static_cast<uint16_t>(block.size())))
    return r;
  Sleep(zv::ccd::kDamsonBlockPauseMs);
  if (int32_t r = vendTXD_Ex(handle, zv::kRequestParameterLatch, zv::kParameterLatchValue, 0, nullptr, 0)) return r;
  Sleep(zv::ccd::kDamsonLatchPauseMs);
  return vendTXD_Ex(handle, zv::kRequestParameterCommit, 0, 0, nullptr, 0);
}

int32_t DAMSON::BeginSingleExposure(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  live_session().arm();
  OutputDebugPrintf(zv::kLogLevel, "Call setParameters camgain %d", zv::saturate_to<int32_t>(camgain.load()));
  // The exposure itself starts with the frame call.
  if (int32_t r = set_parameters(handle)) return r;
  // Not a plain 0: the caller is told to go straight to the frame call, which starts the exposure.
  return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t DAMSON::SetChipBinMode(uint64_t handle, uint32_t /*xbin*/, uint32_t /*ybin*/) {
  std::lock_guard settings(settings_lock());
  // One bin mode: the last window again, for the full sensor's block.
  zv::Window w = current_window();
  w.region = {lastx, lasty, lastxsize, lastysize};
  apply_window(w);
  return set_parameters(handle);
}

int32_t DAMSON::Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  return zv::send_timed_guide_pulse(*this, handle, direction, duration_ms, zv::TimedGuideClose::kNone);
}

int32_t DAMSON::SetFocusSetting(uint64_t handle, uint32_t /*focusx*/, uint32_t focusy) {
  using zv::ccd::kDamsonHeight;
  using zv::ccd::kDamsonStripLines;
  using zv::ccd::kDamsonWidth;
  std::lock_guard settings(settings_lock());
  zv::Window w = current_window();
  w.key.xbin = w.key.ybin = 1;
  w.image_width = kDamsonWidth;
  w.image_height = kDamsonHeight;
  w.region = {0, zv::ccd::centred_strip_start(focusy, kDamsonHeight, kDamsonStripLines), kDamsonWidth,
              kDamsonStripLines};
  // The window starts as a copy of the current one, so an overscan left from it has to be emptied.
  w.overscan = zv::Rect{};
  apply_window(w);
  return set_parameters(handle);
}

// Needs an earlier successful set_parameters: framebytes is 0 until the first one. The settings
// lock is not taken here, so other threads can change settings during the exposure.
int32_t DAMSON::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  const zv::ccd::DamsonExposure e = zv::ccd::damson_exposure(camtime);
  OutputDebugPrintf(zv::kLogLevel, "vendRXD 0x12 (set exposure) %d", static_cast<int>(e.ms));
  uint8_t data[2] = {0, 0};
  // The time travels in the request's value; the two data bytes stay zero. On failure the read
  // bound is not postponed and nothing is read.
  if (int32_t r = vendTXD_Ex(handle, zv::kRequestBlockExposure, e.ms, 0, data, sizeof data)) return r;
  // The exposure starts here, not at the begin: its frame comes that much later.
  read_bound().postpone(e.ms);
  OutputDebugPrintf(zv::kLogLevel, "readUSB2B start");
  const int32_t r = bodies().get_single_frame(handle, width, height, bpp, channels, buffer, zv::ccd::damson_frame);
  OutputDebugPrintf(zv::kLogLevel, "readUSB2B end");
  return r;
}

ZORVEX_REGISTER_CAMERA(DAMSON)
