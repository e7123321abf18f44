// KITEDOGWOODBASE's exposures and frames: the single exposure into the DDR memory with its
// long-exposure timer thread, the DDR single frame, live begin, stop and frame, the cancels and
// the disconnect.
#include <algorithm>
#include <array>
#include <cstring>

#include "camera/ddr_wait.h"
#include "camera/saturate.h"
#include "cameras/usb3/dogwood_timing.h"
#include "cameras/usb3/kitedogwoodbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;
namespace dw = zv::dogwood;

// The start of the first frame the capture holds, dropped before the exposure counts.
constexpr int32_t kFirstPartUnits = 21000;
constexpr uint32_t kFirstPartPollMs = 2;
// The capture's direct settings of a single exposure (the wanted values stay as they are).
constexpr uint32_t kSingleRegister41 = 0xFFFFFFFF;
constexpr uint32_t kSingleDdrFrameSize = 60000;
constexpr uint16_t kSingleFrames = 2;
// The timer switches the sensor only for exposures above this; it ends the switch this long
// before the exposure does.
constexpr double kTimerFromUs = 3000000.0;
constexpr double kTimerLeadMs = 2600.0;
constexpr uint32_t kTimerSettleMs = 100;
constexpr uint32_t kTimerPollMs = 5;
constexpr uint16_t kSensorLongExposure = 16;
constexpr uint32_t kDogwoodDisconnectWaitMs = 5000;

}  // namespace

void KITEDOGWOODBASE::empty_queue() {
  if (zv::StreamPort* port = stream_port()) port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
}

int32_t KITEDOGWOODBASE::BeginSingleExposure(uint64_t handle) { return begin_single(handle, true); }

int32_t KITEDOGWOODBASE::begin_single(uint64_t handle, bool discard_first) {
  {
    std::lock_guard lock(settings_lock());
    live_session().arm();
    ddrvalue = 1;
    singlemode.set(1);
    isexposureupdate = 1;
    frame_drop.skipframes = 1;
  }
  // The ring would read the DDR memory's data off the endpoint the single read uses.
  stop_reader_for_single();
  pulse_sensor(handle, 1);
  fpga.StopFPGACapture(handle);
  fpga.ResetFPGA(handle);
  empty_queue();
  UpdateParameters(handle);
  fpga.WriteFPGAReg41(handle, kSingleRegister41);
  fpga.WriteFPGADDRFrameSize(handle, kSingleDdrFrameSize);
  fpga.EnableFPGADDR(handle);
  fpga.WriteFPGAFrames(handle, kSingleFrames);
  fpga.EnableFPGASingleMode(handle);
  fpga.StartFPGACapture(handle);
  Sleep(200);
  fpga.StopFPGACapture(handle);
  fpga.ResetFPGA(handle);
  Sleep(10);
  fpga.StartFPGACapture(handle);
  if (discard_first) discard_first_part(handle);
  const uint32_t line_length = [this] {
    std::lock_guard settings(settings_lock());
    return hmax.get();
  }();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|hmax=%d", log_tag(), line_length);
  ThreadCountExposureTimeStart(handle);
  return 0;
}

// The capture starts with the rest of the frame under way; the exposure begins once it is out.
// A failed level read counts as 0; the wait ends on a cancel, a closed or unplugged device, or
// the exposure time plus the DDR margin.
void KITEDOGWOODBASE::discard_first_part(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|remove part data of the first frame", log_tag());
  const zv::DdrWait wait{.target = kFirstPartUnits,
                         .period_ms = kFirstPartPollMs,
                         .bound_ms = zv::ddr_wait_bound_ms(camtime.load(), zv::kDdrWaitMarginMs),
                         .settle = false,
                         .function = "BeginSingleExposure"};
  int32_t level = 0;
  zv::wait_for_ddr_level(*this, handle, fpga, wait, &level);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|DDR %d", log_tag(), level);
  fpga.ResetFPGA(handle);
}

bool KITEDOGWOODBASE::ThreadCountExposureTimeStart(uint64_t handle) {
  // The slot starts a body only when none runs, atomically: two quick exposures start one timer.
  // The exposure is taken now: the application may set the next one while the timer runs.
  double time_us = 0.0;
  {
    std::lock_guard lock(settings_lock());
    time_us = camtime;
  }
  const bool started = threads()[kTimerSlot].start(
      "ThreadCountExposureTime",
      [this, handle, time_us](const zv::StopToken& stop) { ThreadCountExposureTime(handle, time_us, stop); });
  if (!started) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the exposure timer runs already", log_tag());
  return started;
}

bool KITEDOGWOODBASE::exposure_thread_running() { return threads()[kTimerSlot].running(); }

void KITEDOGWOODBASE::ThreadCountExposureTime(uint64_t handle, double time_us, const zv::StopToken& stop) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime begin", log_tag());
  if (!(time_us > kTimerFromUs)) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|setup timer event", log_tag());
  stop.sleep_ms(kTimerSettleMs);
  WriteCMOSReg(handle, dw::kControlRegister, kSensorLongExposure);
  const DWORD start = timeGetTime();
  const double switch_ms = static_cast<double>(zv::saturate_to<int64_t>(time_us / 1000.0 - kTimerLeadMs));
  auto quit = [&] { return flagquit != 0 || stop.stop_requested(); };
  while (!quit() && static_cast<double>(static_cast<uint32_t>(timeGetTime() - start)) < switch_ms)
    stop.sleep_ms(kTimerPollMs);
  WriteCMOSReg(handle, dw::kControlRegister, 0);
}

constinit const zv::FramePipelines KITEDOGWOODBASE::kFramePipelines{
    .live = {.log_dropped = false, .gps_decode = false, .auto_exposure = true},
    .single = zv::memory_single_frame(&KITEBASE::read_ddr_frame, true),
};

// The frame pipeline over the DDR read: no lookup table, no GPS, no depth reduction.
int32_t KITEDOGWOODBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                        uint32_t* channels, uint8_t* buffer) {
  return get_ddr_single_frame(handle, width, height, bpp, channels, buffer);
}

int32_t KITEDOGWOODBASE::BeginLiveExposure(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    live_session().arm();
    singlemode.set(0);
    frame_drop.skipframes = 1;
  }
  WriteCMOSReg(handle, dw::kControlRegister, 0);
  UpdateParameters(handle);  // in stream mode this starts the reader for the live window
  fpga.StopFPGACapture(handle);
  WriteCMOSReg(handle, dw::kControlRegister, 1);
  Sleep(10);
  empty_queue();
  WriteCMOSReg(handle, dw::kControlRegister, 0);
  fpga.StartFPGACapture(handle);
  return 0;
}

// The reader keeps running; a DDR read or the disconnect stops it.
int32_t KITEDOGWOODBASE::StopLiveExposure(uint64_t handle) {
  fpga.StopFPGACapture(handle);
  WriteCMOSReg(handle, dw::kControlRegister, 1);
  live_session().disarm();
  empty_queue();
  return 0;
}

int32_t KITEDOGWOODBASE::CancelExposing(uint64_t handle) {
  WriteCMOSReg(handle, dw::kControlRegister, 0);
  Sleep(1000);
  live_session().disarm();
  empty_queue();
  return 0;
}

int32_t KITEDOGWOODBASE::CancelExposingAndReadout(uint64_t handle) {
  Sleep(2000);
  WriteCMOSReg(handle, dw::kControlRegister, 0);
  live_session().disarm();
  empty_queue();
  return 0;
}

KITEDOGWOODBASE::~KITEDOGWOODBASE() { quiesce(kDogwoodDisconnectWaitMs); }

// The timer ends before the device closes under it; the reader is stopped whatever islive says
// (single mode clears islive with the reader still up).
int32_t KITEDOGWOODBASE::DisConnectCamera(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|DisConnectCamera", log_tag());
  live_session().disarm();
  quiesce(kDogwoodDisconnectWaitMs);
  live_session().stop_reader();
  closeCamera(handle);
  return 0;
}

double KITEDOGWOODBASE::GetDDR(uint64_t handle) { return ddr_level_or_switch(handle); }
