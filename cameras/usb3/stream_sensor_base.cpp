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

// The engine's bases keep the clock plain or as a value with its shadow.
void set_value(double& member, double value) { member = value; }
void set_value(zv::Shadowed<double>& member, double value) { member.set(value); }

}  // namespace

template <class Base>
StreamSensorEngine<Base>::StreamSensorEngine(const zv::ModelProfile& model, const ss::StreamSensorProfile& sensor,
                                             const zv::FramePipelines& frames)
    : Base(model, frames), sensor_(sensor) {
  const ss::StreamSensorDefaults& d = sensor.defaults;
  this->camtime = d.time_us;
  this->camgain = d.gain;
  this->camoffset = 0.0;
  this->camampv = d.ampv;
  this->camred2green = this->camgreen = this->camblue2green = 128.0;
  this->usbtraffic = d.traffic;
  this->usbspeed = d.speed;
  this->cambits = d.bits;
  this->streammode = 0;
  this->hwmode = 0;
  this->live_session().disarm();
  set_value(this->pllratio, sensor.clock_period_us);
  // The link speed is known once the camera is open; the first window sets the reference again.
  this->hmax_ref = d.hmax_ref_usb3;
  this->vmax_ref = d.vmax_ref;
  if (d.chip_width_mm != 0.0) {
    this->ccdchipw = d.chip_width_mm;
    this->ccdchiph = d.chip_height_mm;
  }
}

template <class Base>
ss::ExposureTiming StreamSensorEngine<Base>::timing() const {
  return ss::expose(sensor_, {.time_us = this->camtime, .traffic = this->usbtraffic, .usb3 = this->is_superspeed != 0, .bits = this->cambits,
                              .hmax_ref = this->hmax_ref, .vmax_ref = this->vmax_ref, .ampv = this->camampv,
                              .live = this->streammode == 1});
}

template <class Base>
int32_t StreamSensorEngine<Base>::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(this->settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|%f", this->log_tag(), microseconds);
  this->camtime = microseconds;
  this->isexposureupdate = 1;
  const ss::ExposureTiming t = timing();
  this->camtime = t.time_us;
  set_value(this->pllratio, t.clock_period_us);
  // Said once for the exposure asked, not each time the timing is sent again (a stream start, a
  // traffic or level change).
  if (shortened_said_.say_if(t.shortened, t.time_us))
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|shortened to %f us", this->log_tag(),
                      (static_cast<double>(t.vmax) - t.shs) * t.hmax * t.clock_period_us * (t.frame_count + 1));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|hmax %u vmax %u shs %d", this->log_tag(), t.hmax, t.vmax,
                    t.shs);
  program_exposure(handle, t);
  return 0;
}

template <class Base>
void StreamSensorEngine<Base>::program_exposure(uint64_t handle, const ss::ExposureTiming& t) {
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
    bus.write(handle, ss::offset_writes(sensor_, this->camoffset, this->cambits));
    bus.write(handle, ss::gain_writes(sensor_, this->camgain, this->islpmode != 0, this->chipoutputbits));
  }
  // The stream starts again naming the last timing register.
  const zv::SensorWrite& last = writes[writes.size() - 1];
  send_byte(*this, handle, zv::kRequestStreamStart, 1, last.select, last.address);
}

// A sensor that takes gain and offset only with the exposure gets the whole sequence again.
template <class Base>
int32_t StreamSensorEngine<Base>::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(this->settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f", this->log_tag(), gain);
  this->camgain = gain;
  this->isgainupdate = 1;
  if (sensor_.levels_with_exposure) return SetChipExposeTime(handle, this->camtime);
  bus.write(handle, ss::gain_writes(sensor_, this->camgain, this->islpmode != 0, this->chipoutputbits));
  return 0;
}

template <class Base>
int32_t StreamSensorEngine<Base>::SetChipOffset(uint64_t handle, double offset) {
  std::lock_guard lock(this->settings_lock());  // the timing and the registers it derives go together
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipOffset|%f", this->log_tag(), offset);
  this->camoffset = offset;
  this->isoffsetupdate = 1;
  if (sensor_.levels_with_exposure) return SetChipExposeTime(handle, this->camtime);
  bus.write(handle, ss::offset_writes(sensor_, this->camoffset, this->cambits));
  return 0;
}

template <class Base>
void StreamSensorEngine<Base>::log_refusal(const ss::WindowRequest& r) const {
  if (!ss::request_fits(sensor_, r, this->ccdimagew, this->ccdimageh)) {
    const uint32_t limit_width = sensor_.limit_width != 0 ? sensor_.limit_width : this->ccdimagew;
    const uint32_t limit_height = sensor_.limit_height != 0 ? sensor_.limit_height : this->ccdimageh;
    if (sensor_.refusal_names_bins)
      OutputDebugPrintf(kLogLevel,
                        "ZORVEX|%s|SetChipResolution|(x %u + xsize %u) * camxbin %u > %u || (y %u + ysize %u) * "
                        "camybin %u > %u",
                        this->log_tag(), r.x, r.width, r.xbin, limit_width, r.y, r.height, r.ybin, limit_height);
    else
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|x + xsize > %u || y + ysize > %u", this->log_tag(),
                        limit_width, limit_height);
    return;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s", this->log_tag(), sensor_.window_refusal_log);
}

template <class Base>
ss::WindowRequest StreamSensorEngine<Base>::window_request(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const {
  return {.x = x, .y = y, .width = xsize, .height = ysize, .xbin = this->camxbin, .ybin = this->camybin,
          .bits = this->cambits, .live = this->streammode == 1, .usb3 = this->is_superspeed != 0};
}

template <class Base>
bool StreamSensorEngine<Base>::repeats_last_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const {
  std::lock_guard lock(this->settings_lock());
  const std::optional<ss::WindowPlan> plan =
      ss::plan_window(sensor_, window_request(x, y, xsize, ysize), this->ccdimagew, this->ccdimageh);
  return plan && this->same_as_last(plan->window.key);
}

template <class Base>
bool StreamSensorEngine<Base>::keeps_live_depth_of(uint32_t bits) const {
  const ss::BitDepth depth = ss::bit_depth(sensor_, bits);
  return this->keeps_live_depth(depth.cambits, depth.chip_output_bits);
}

template <class Base>
int32_t StreamSensorEngine<Base>::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(this->settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", this->log_tag(), x, y, xsize, ysize);
  const ss::WindowRequest request = window_request(x, y, xsize, ysize);
  const std::optional<ss::WindowPlan> plan = ss::plan_window(sensor_, request, this->ccdimagew, this->ccdimageh);
  if (!plan) {
    log_refusal(request);
    return static_cast<int32_t>(ZORVEX_ERROR);
  }
  // A stop forgets the last window, so the next start programs it again. A sensor that takes an
  // unchanged window again is spared it in live view, where the change flag would cost a frame.
  const bool live = this->streammode == 1 && this->islive == 1;
  if ((sensor_.early_return || live) && repeats_last_window(x, y, xsize, ysize)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", this->log_tag());
    return 0;
  }
  this->apply_window(plan->window);
  this->totalp = 1;
  this->readp = 1;
  this->isresolutionupdate = 1;
  if (plan->hwmode) this->hwmode = *plan->hwmode;
  this->hmax_ref = plan->hmax_ref;
  this->vmax_ref = plan->vmax_ref;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|output %ux%u region %u %u %ux%u hmax_ref %u vmax_ref %u",
                    this->log_tag(), this->chipoutputsizex, this->chipoutputsizey, this->roixstart, this->roiystart, this->roixsize, this->roiysize, this->hmax_ref,
                    this->vmax_ref);
  program_window(handle, plan->sensor);
  return 0;
}

template <class Base>
void StreamSensorEngine<Base>::program_window(uint64_t handle, const ss::SensorWindow& window) {
  bus.write(handle, ss::window_writes(sensor_, window));
}

template <class Base>
int32_t StreamSensorEngine<Base>::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(this->settings_lock());
  // The depth live view already runs with: every step below would restart the capture for nothing.
  if (keeps_live_depth_of(bits)) return 0;
  this->isbitsupdate = 1;
  set_depth(bits);
  bus.write(handle, ss::bit_mode_writes(sensor_, this->chipoutputbits));
  if (send_byte(*this, handle, kRequestTransferWidth, this->cambits == 16 ? 1 : 0) != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|the transfer width was not set", this->log_tag());
  // The depth changes the line reference, and lastcambit no longer matches: the window again. A
  // stop forgets the last request; the current region then stands for it, never an empty one.
  const bool remembered = this->lastxsize != 0 && this->lastysize != 0;
  const int32_t result = remembered ? SetChipResolution(handle, this->lastx, this->lasty, this->lastxsize, this->lastysize)
                                    : SetChipResolution(handle, this->onlyStartX, this->onlyStartY, this->onlySizeX, this->onlySizeY);
  return sensor_.resend_after_bits ? this->ReSetParams2cam(handle) : result;
}

template <class Base>
void StreamSensorEngine<Base>::set_depth(uint32_t bits) {
  std::lock_guard lock(this->settings_lock());
  const ss::BitDepth depth = ss::bit_depth(sensor_, bits);
  this->cambits = depth.cambits;
  this->chipoutputbits = depth.chip_output_bits;
  this->outputdatabits = depth.output_data_bits;
  if (bits == 8 || bits == 16)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%s", this->log_tag(),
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

template <class Base>
int32_t StreamSensorEngine<Base>::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return this->set_focus_window(focusx, focusy);
}

template class StreamSensorEngine<StreamSensorCoolBase>;
template class StreamSensorEngine<KITEDDRCOOLBASE>;

KITECAROBBASE::KITECAROBBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kCarob) {}
KITECATALPABASE::KITECATALPABASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kCatalpa) {}
KITEEBONYBASE::KITEEBONYBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kEbony) {}
KITEFICUSBASE::KITEFICUSBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kFicus) {}
