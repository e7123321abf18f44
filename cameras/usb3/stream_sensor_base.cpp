// The stream-sensor engine as the four immediate bases run it: each setter sends its registers
// at once, in the order the sensor's firmware expects.
#include "cameras/usb3/stream_sensor_base.h"

#include "camera/long_exposure_block.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::kLogLevel;

// On the stream sensors request 0xD1 sets the FPGA's sample width: [1] 16 bits, [0] 8.
constexpr uint8_t kRequestTransferWidth = zv::kRequestLowLevel;
constexpr uint8_t kNormalClock = 1;

int32_t send_byte(ZORCAM& camera, uint64_t handle, uint8_t request, uint8_t value, uint16_t w_value = 0,
                  uint16_t w_index = 0) {
  return camera.vendTXD_Ex(handle, request, w_value, w_index, &value, 1);
}

}  // namespace

StreamSensorBase::StreamSensorBase(const zv::ModelProfile& model, const ss::StreamSensorProfile& sensor)
    : KITECOOLBASE(model), sensor_(sensor) {
  const ss::StreamSensorDefaults& d = sensor.defaults;
  camtime = d.time_us;
  camgain = d.gain;
  camoffset = 0.0;
  camampv = d.ampv;
  camred2green = camgreen = camblue2green = 128.0;
  usbtraffic = d.traffic;
  usbspeed = d.speed;
  cambits = d.bits;
  streammode = 0;
  hwmode = 0;
  live_session().disarm();
  pllratio = sensor.clock_period_us;
  // The link speed is known once the camera is open; the first window sets the reference again.
  hmax_ref = d.hmax_ref_usb3;
  vmax_ref = d.vmax_ref;
  if (d.chip_width_mm != 0.0) {
    ccdchipw = d.chip_width_mm;
    ccdchiph = d.chip_height_mm;
  }
}

ss::ExposureTiming StreamSensorBase::timing() const {
  return ss::expose(sensor_, {.time_us = camtime, .traffic = usbtraffic, .usb3 = is_superspeed != 0, .bits = cambits,
                              .hmax_ref = hmax_ref, .vmax_ref = vmax_ref, .ampv = camampv});
}

int32_t StreamSensorBase::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|%f", log_tag(), microseconds);
  camtime = microseconds;
  isexposureupdate = 1;
  const ss::ExposureTiming t = timing();
  camtime = t.time_us;
  pllratio = t.clock_period_us;
  if (t.shortened)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|shortened to %f us", log_tag(),
                      (static_cast<double>(t.vmax) - t.shs) * t.hmax * t.clock_period_us * (t.frame_count + 1));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|hmax %u vmax %u shs %d", log_tag(), t.hmax, t.vmax,
                    t.shs);
  program_exposure(handle, t);
  return 0;
}

void StreamSensorBase::program_exposure(uint64_t handle, const ss::ExposureTiming& t) {
  const ss::SensorRegisters& regs = sensor_.registers;
  send_byte(*this, handle, zv::kRequestStreamStart, 0);
  send_byte(*this, handle, zv::kRequestReadoutClock, kNormalClock);
  bus.write(handle, regs.before_ampv);
  // The AMPV and block requests name the register written just before them, if any.
  const uint16_t index = regs.before_ampv.empty() ? 0 : regs.before_ampv[regs.before_ampv.size() - 1].address;
  send_byte(*this, handle, zv::kRequestAmpGlow, t.ampv_before, 0, index);
  if (t.block_vmax) zv::send_long_exposure_block(*this, handle, zv::encode_long_exposure_block(*t.block_vmax), index);
  if (t.ampv_after) send_byte(*this, handle, zv::kRequestAmpGlow, *t.ampv_after, 0, index);
  const zv::SensorWrites writes = ss::timing_writes(sensor_, t);
  bus.write(handle, writes);
  if (sensor_.levels_with_exposure) {
    bus.write(handle, ss::offset_writes(sensor_, camoffset, cambits));
    bus.write(handle, ss::gain_writes(sensor_, camgain, islpmode != 0, chipoutputbits));
  }
  // The stream starts again naming the last timing register.
  const zv::SensorWrite& last = writes[writes.size() - 1];
  send_byte(*this, handle, zv::kRequestStreamStart, 1, last.select, last.address);
}

// A sensor that takes gain and offset only with the exposure gets the whole sequence again.
int32_t StreamSensorBase::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f", log_tag(), gain);
  camgain = gain;
  isgainupdate = 1;
  if (sensor_.levels_with_exposure) return SetChipExposeTime(handle, camtime);
  bus.write(handle, ss::gain_writes(sensor_, camgain, islpmode != 0, chipoutputbits));
  return 0;
}

int32_t StreamSensorBase::SetChipOffset(uint64_t handle, double offset) {
  std::lock_guard lock(settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipOffset|%f", log_tag(), offset);
  camoffset = offset;
  isoffsetupdate = 1;
  if (sensor_.levels_with_exposure) return SetChipExposeTime(handle, camtime);
  bus.write(handle, ss::offset_writes(sensor_, camoffset, cambits));
  return 0;
}

void StreamSensorBase::log_refusal(const ss::WindowRequest& r) const {
  if (!ss::request_fits(sensor_, r, ccdimagew, ccdimageh)) {
    const uint32_t limit_width = sensor_.limit_width != 0 ? sensor_.limit_width : ccdimagew;
    const uint32_t limit_height = sensor_.limit_height != 0 ? sensor_.limit_height : ccdimageh;
    if (sensor_.refusal_names_bins)
      OutputDebugPrintf(kLogLevel,
                        "ZORVEX|%s|SetChipResolution|(x %u + xsize %u) * camxbin %u > %u || (y %u + ysize %u) * "
                        "camybin %u > %u",
                        log_tag(), r.x, r.width, r.xbin, limit_width, r.y, r.height, r.ybin, limit_height);
    else
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|x + xsize > %u || y + ysize > %u", log_tag(),
                        limit_width, limit_height);
    return;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s", log_tag(), sensor_.window_refusal_log);
}

int32_t StreamSensorBase::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", log_tag(), x, y, xsize, ysize);
  const ss::WindowRequest request{.x = x, .y = y, .width = xsize, .height = ysize, .xbin = camxbin, .ybin = camybin,
                                  .bits = cambits, .live = streammode == 1, .usb3 = is_superspeed != 0};
  const std::optional<ss::WindowPlan> plan = ss::plan_window(sensor_, request, ccdimagew, ccdimageh);
  if (!plan) {
    log_refusal(request);
    return static_cast<int32_t>(ZORVEX_ERROR);
  }
  // A stop forgets the last window, so the next start programs it again.
  if (sensor_.early_return && same_as_last(plan->window.key)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", log_tag());
    return 0;
  }
  apply_window(plan->window);
  totalp = 1;
  readp = 1;
  isresolutionupdate = 1;
  if (plan->hwmode) hwmode = *plan->hwmode;
  hmax_ref = plan->hmax_ref;
  vmax_ref = plan->vmax_ref;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|output %ux%u region %u %u %ux%u hmax_ref %u vmax_ref %u",
                    log_tag(), chipoutputsizex, chipoutputsizey, roixstart, roiystart, roixsize, roiysize, hmax_ref,
                    vmax_ref);
  program_window(handle, plan->sensor);
  return 0;
}

void StreamSensorBase::program_window(uint64_t handle, const ss::SensorWindow& window) {
  bus.write(handle, ss::window_writes(sensor_, window));
}

int32_t StreamSensorBase::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  isbitsupdate = 1;
  set_depth(bits);
  bus.write(handle, ss::bit_mode_writes(sensor_, chipoutputbits));
  if (send_byte(*this, handle, kRequestTransferWidth, cambits == 16 ? 1 : 0) != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|the transfer width was not set", log_tag());
  // The depth changes the line reference, and lastcambit no longer matches: the window again. A
  // stop forgets the last request; the current region then stands for it, never an empty one.
  const bool remembered = lastxsize != 0 && lastysize != 0;
  const int32_t result = remembered ? SetChipResolution(handle, lastx, lasty, lastxsize, lastysize)
                                    : SetChipResolution(handle, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  return sensor_.resend_after_bits ? ReSetParams2cam(handle) : result;
}

void StreamSensorBase::set_depth(uint32_t bits) {
  std::lock_guard lock(settings_lock());
  const ss::BitDepth depth = ss::bit_depth(sensor_, bits);
  cambits = depth.cambits;
  chipoutputbits = depth.chip_output_bits;
  outputdatabits = depth.output_data_bits;
  if (bits == 8 || bits == 16)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%s", log_tag(),
                      bits == 8 ? "8bits mode" : sensor_.deep_mode_log);
}

int32_t StreamSensorBase::CancelExposing(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|CancelExposing", log_tag());
  live_session().disarm();
  return 0;
}

int32_t StreamSensorBase::CancelExposingAndReadout(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|CancelExposingAndReadout", log_tag());
  live_session().disarm();
  return 0;
}

int32_t StreamSensorBase::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return set_focus_window(focusx, focusy);
}

KITECAROBBASE::KITECAROBBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kCarob) {}
KITECATALPABASE::KITECATALPABASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kCatalpa) {}
KITEEBONYBASE::KITEEBONYBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kEbony) {}
KITEFICUSBASE::KITEFICUSBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kFicus) {}
