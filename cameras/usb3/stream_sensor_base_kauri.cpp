// KITEKAURIBASE: the stream sensor whose setters only compute. UpdateParameters sends what
// changed, in the firmware's order, one step a line, and restarts the reader for a new output
// format.
#include <mutex>

#include "camera/long_exposure_block.h"
#include "camera/saturate.h"
#include "cameras/usb3/stream_sensor_base.h"
#include "platform/log_level.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::kLogLevel;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint8_t kSlowClock = 0, kNormalClock = 1;

int32_t send_byte(ZORCAM& camera, uint64_t handle, uint8_t request, uint8_t value, uint16_t w_index) {
  return camera.vendTXD_Ex(handle, request, 0, w_index, &value, 1);
}

}  // namespace

KITEKAURIBASE::KITEKAURIBASE(const zv::ModelProfile& model) : StreamSensorBase(model, ss::kKauri) {
  camgreen = 64.0;
  chipoutputsizex = ss::kKauri.single.output_width;
  chipoutputsizey = ss::kKauri.single.output_height;
}

int32_t KITEKAURIBASE::SetChipExposeTime(uint64_t handle, double microseconds) {
  const Lock lock(settings_lock());
  return StreamSensorBase::SetChipExposeTime(handle, microseconds);
}

void KITEKAURIBASE::program_exposure(uint64_t /*handle*/, const ss::ExposureTiming& t) {
  clock_.set(t.clock_period_us);
  vmax_.set(t.vmax);
  hmax_.set(t.hmax);
  shs_.set(t.shs);
  // Only a very long exposure changes the block; shorter ones leave it as it was.
  if (t.block_vmax) {
    longexpvmax_.set(*t.block_vmax);
    longexpparam_.set(zv::kLongExposureParam);
  }
}

int32_t KITEKAURIBASE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const Lock lock(settings_lock());
  // The window live view runs with: staging it again would raise the change flags for nothing,
  // and cost live view its next frame.
  if (streammode == 1 && islive == 1 && repeats_last_window(x, y, xsize, ysize)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", log_tag());
    return 0;
  }
  const int32_t result = StreamSensorBase::SetChipResolution(handle, x, y, xsize, ysize);
  // The window changes the line and frame references.
  if (result == 0) SetChipExposeTime(handle, camtime);
  return result;
}

void KITEKAURIBASE::program_window(uint64_t /*handle*/, const ss::SensorWindow& window) {
  winph_.set(window.x);
  winwh_.set(window.width);
  winpv_.set(window.y);
  winwv_.set(window.height);
}

int32_t KITEKAURIBASE::SetChipBitsMode(uint64_t /*handle*/, uint32_t bits) {
  const Lock lock(settings_lock());
  if (!keeps_live_depth_of(bits)) set_depth(bits);
  return 0;
}

// Gain and offset go out with the next update, which they run at once.
int32_t KITEKAURIBASE::set_level(uint64_t handle, const char* op, std::atomic<double>& setting, double value) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%f", log_tag(), op, value);
  const Lock lock(settings_lock());
  setting = value;
  UpdateParameters(handle);
  return 0;
}

int32_t KITEKAURIBASE::SetChipGain(uint64_t handle, double gain) { return set_level(handle, __func__, camgain, gain); }

int32_t KITEKAURIBASE::SetChipOffset(uint64_t handle, double offset) {
  return set_level(handle, __func__, camoffset, offset);
}

int32_t KITEKAURIBASE::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  const Lock lock(settings_lock());
  return StreamSensorBase::SetChipBinMode(handle, xbin, ybin);
}

int32_t KITEKAURIBASE::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  const Lock lock(settings_lock());
  return StreamSensorBase::SetChipUSBTraffic(handle, traffic);
}

int32_t KITEKAURIBASE::SetStreamMode(uint64_t handle, uint8_t mode) {
  const Lock lock(settings_lock());
  return StreamSensorBase::SetStreamMode(handle, mode);
}

// A frame is read whole between two updates: the settings lock is taken before the frame-read
// lock, on every path of this camera.
int32_t KITEKAURIBASE::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                    uint32_t* channels, uint8_t* buffer) {
  const Lock lock(settings_lock());
  return StreamSensorBase::GetLiveFrame(handle, width, height, bpp, channels, buffer);
}

int32_t KITEKAURIBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                      uint32_t* channels, uint8_t* buffer) {
  const Lock lock(settings_lock());
  return StreamSensorBase::GetSingleFrame(handle, width, height, bpp, channels, buffer);
}

void KITEKAURIBASE::empty_queue() {
  if (zv::StreamPort* port = stream_port()) port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
}

int32_t KITEKAURIBASE::BeginLiveExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  const Lock lock(settings_lock());
  live_session().arm();
  UpdateParameters(handle);
  empty_queue();
  return 0;
}

// The reader keeps running; only the frame reads stop.
int32_t KITEKAURIBASE::StopLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|StopLiveExposure", log_tag());
  live_session().disarm();
  return 0;
}

int32_t KITEKAURIBASE::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
  const Lock lock(settings_lock());
  empty_queue();
  live_session().arm();
  UpdateParameters(handle);
  return 0;
}

int32_t KITEKAURIBASE::CancelExposing(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|CancelExposing", log_tag());
  live_session().disarm();
  empty_queue();
  return 0;
}

int32_t KITEKAURIBASE::CancelExposingAndReadout(uint64_t handle) { return CancelExposing(handle); }

void KITEKAURIBASE::UpdateParameters(uint64_t handle) {
  const Lock lock(settings_lock());
  bus.forget_last_address();
  send_clock(handle);
  send_long_exposure(handle);
  send_ampv(handle);
  send_frame_timing(handle);
  send_gain(handle);
  send_offset(handle);
  send_window(handle);
  restart_output(handle);
}

void KITEKAURIBASE::send_clock(uint64_t handle) {
  if (!clock_.changed()) return;
  const bool slow = clock_.commit() == sensor().slow_clock_period_us;
  send_byte(*this, handle, zv::kRequestReadoutClock, slow ? kSlowClock : kNormalClock, 0);
  bus.write(handle, sensor().registers.clock_select);
}

void KITEKAURIBASE::send_long_exposure(uint64_t handle) {
  if (!longexpvmax_.changed() && !longexpparam_.changed()) return;
  const zv::LongExposureBlock block = zv::encode_long_exposure_block(longexpvmax_.commit(), longexpparam_.commit());
  zv::send_long_exposure_block(*this, handle, block, bus.last_address());
}

// Decided before the frame length is committed: a new frame length sends AMPV again.
void KITEKAURIBASE::send_ampv(uint64_t handle) {
  ampv_.set(camampv);
  if (!ampv_.changed() && !vmax_.changed()) return;
  ampv_.commit();
  send_byte(*this, handle, zv::kRequestAmpGlow, ss::staged_ampv(vmax_.get(), camampv), bus.last_address());
}

void KITEKAURIBASE::send_frame_timing(uint64_t handle) {
  const ss::SensorRegisters& regs = sensor().registers;
  if (vmax_.changed()) send_wrapped(handle, regs.vmax, vmax_.commit());
  if (hmax_.changed()) send_wrapped(handle, regs.hmax, hmax_.commit());
  if (shs_.changed()) bus.write(handle, regs.shs, static_cast<uint32_t>(shs_.commit()));
}

// The stream stops around a frame or line length.
void KITEKAURIBASE::send_wrapped(uint64_t handle, const zv::SensorField& field, uint32_t value) {
  send_byte(*this, handle, zv::kRequestStreamStart, 0, bus.last_address());
  bus.write(handle, field, value);
  send_byte(*this, handle, zv::kRequestStreamStart, 1, bus.last_address());
}

// The gain's range switch carries the depth, so a depth change sends the gain again.
void KITEKAURIBASE::send_gain(uint64_t handle) {
  gain_.set(camgain);
  gain_bits_.set(chipoutputbits);
  if (!gain_.changed() && !gain_bits_.changed()) return;
  gain_.commit();
  gain_bits_.commit();
  bus.write(handle, ss::gain_writes(sensor(), camgain, false, chipoutputbits));
}

void KITEKAURIBASE::send_offset(uint64_t handle) {
  offset_.set(zv::saturate_to<uint32_t>(ss::clamp_to_range(sensor(), CONTROL_OFFSET, camoffset)));
  if (!offset_.changed()) return;
  bus.write(handle, ss::offset_writes(sensor(), offset_.commit(), cambits));
}

void KITEKAURIBASE::send_window(uint64_t handle) {
  if (!winph_.changed() && !winwh_.changed() && !winpv_.changed() && !winwv_.changed()) return;
  const ss::SensorWindow window{.x = winph_.commit(), .y = winpv_.commit(), .width = winwh_.commit(),
                                .height = winwv_.commit()};
  bus.write(handle, ss::window_writes(sensor(), window));
}

// A new output format (or a reader not yet started): the port's init stops a running reader,
// re-initialises it for the format and the begin starts it again.
void KITEKAURIBASE::restart_output(uint64_t handle) {
  const zv::StreamFormat format = output_format();
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|%s|UpdateParameters|oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != "
                    "chipoutputsizey || oldchipoutputbits != chipoutputbits || islive == 0",
                    log_tag());
  live_session().ensure(format);
  const bool deep = chipoutputbits != 8;
  bus.write(handle, ss::bit_mode_writes(sensor(), chipoutputbits));
  fpga.WriteFPGAReg(handle, zv::FPGA_BITS16, deep ? 1 : 0);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|%s", log_tag(), deep ? "12bits mode" : "10bits mode");
  const ss::SensorRegisters& regs = sensor().registers;
  bus.write(handle, regs.hmax, hmax_.get());
  bus.write(handle, regs.vmax, vmax_.get());
  SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
}
