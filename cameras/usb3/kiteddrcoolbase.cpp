/*
 * Restarts the FPGA's frame logic when an exposure begins, and keeps the host's reader and
 * frame-drop count in step with it. Both begins end in one restart routine, which stops capture,
 * pulses the reset, writes the timing and starts capture again. The reader has to be up before
 * that, so a begin whose reader fails returns -1 without restarting capture. The stop and the
 * cancels send no FPGA command themselves; they change the session state and forget the last
 * window.
 */
#include "cameras/usb3/kiteddrcoolbase.h"

#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;

constexpr uint16_t kFramesPerBegin = 2;
constexpr uint8_t kRegister40 = 2;
constexpr uint32_t kSingleResetMs = 10;

}  // namespace

KITEDDRCOOLBASE::KITEDDRCOOLBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames)
    : KITECOOLBASE(profile, frames) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|KITEDDRCOOLBASE", log_tag());
  frame_drop.skipframes = 1;
}

void KITEDDRCOOLBASE::empty_queue() {
  if (zv::StreamPort* port = stream_port()) port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
}

void KITEDDRCOOLBASE::write_ddr_frame_size(uint64_t handle) {
  // Only the low 16 bits of the unit count go out: 70000 units would be sent as 4464.
  fpga.WriteFPGADDRFrameSize(handle, ddr_frame_units(ccdimagew, ccdimageh) & 0xFFFF);
}

// One lock covers all three reads, so a change made under the same lock cannot leave a new vmax
// beside an old hmax.
KITEDDRCOOLBASE::FrameTiming KITEDDRCOOLBASE::frame_timing() const {
  std::lock_guard lock(settings_lock());
  return {vmax.get(), hmax.get(), fpgareg41.get()};
}

void KITEDDRCOOLBASE::restart_frame_logic(uint64_t handle, Begin begin) {
  const FrameTiming timing = frame_timing();
  fpga.StopFPGACapture(handle);
  fpga.WriteFPGAReg(handle, zv::FPGA_RESET, 1);
  // A single begin holds the reset for at least 10 ms; a live begin releases it at once.
  if (begin == Begin::Single) Sleep(kSingleResetMs);
  fpga.WriteFPGAReg(handle, zv::FPGA_RESET, 0);
  if (begin == Begin::Single) {
    empty_queue();
    // A live begin leaves the count at 0, so it is set again here, even when the reader was
    // already running.
    frame_drop.skipframes = 1;
  }
  fpga.WriteFPGAReg41Low(handle, static_cast<uint16_t>(timing.register41));
  fpga.WriteFPGAFrames(handle, kFramesPerBegin);
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAReg40(handle, kRegister40);
  fpga.WriteFPGAVMAX(handle, timing.vmax);
  fpga.WriteFPGAHMAX(handle, timing.hmax);
  if (begin == Begin::Live) empty_queue();
  fpga.StartFPGACapture(handle);
}

// The second frame after the restart is the exposure: skipframes 1 drops the first.
int32_t KITEDDRCOOLBASE::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
  isexposureupdate = 1;
  int32_t result = 0;
  // With flagquit down the running reader is kept and the result stays 0.
  if (flagquit != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ZORVEX_READ_INIT", log_tag());
    write_ddr_frame_size(handle);
    if (start_reader() != 0) return -1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the reader started", log_tag());
    result = static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  } else {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ZORVEX_READ_DIRECTLY", log_tag());
  }
  restart_frame_logic(handle, Begin::Single);
  return result;
}

// Parameter changes during a live run drop no frames.
int32_t KITEDDRCOOLBASE::BeginLiveExposure(uint64_t handle) {
  live_session().arm();
  write_ddr_frame_size(handle);
  frame_drop.skipframes = 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  ReSetParams2cam(handle);
  if (start_reader() != 0) return -1;
  restart_frame_logic(handle, Begin::Live);
  return 0;
}

int32_t KITEDDRCOOLBASE::StopLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|StopLiveExposure", log_tag());
  live_session().disarm();
  forget_last_window();
  return 0;
}

int32_t KITEDDRCOOLBASE::CancelExposing(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|CancelExposing", log_tag());
  live_session().disarm();
  forget_last_window();
  return 0;
}

int32_t KITEDDRCOOLBASE::CancelExposingAndReadout(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|CancelExposingAndReadout", log_tag());
  live_session().stop();
  forget_last_window();
  return 0;
}
