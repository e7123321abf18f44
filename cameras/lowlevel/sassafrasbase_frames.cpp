// SASSAFRASBASE's exposures and frames: the single exposure with its long-exposure timer, the
// single frame out of the DDR memory, the live stream, and the end of the camera's threads.
#include "cameras/lowlevel/sassafrasbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint8_t kExposing = 1;
constexpr uint8_t kFrameDelivered = 5;
// How long the destructor waits for the timer, which looks at flagquit every 5 ms after its
// first second.
constexpr uint32_t kTimerEndWaitMs = 5000;

}  // namespace

SASSAFRASBASE::~SASSAFRASBASE() { quiesce(kTimerEndWaitMs); }

int32_t SASSAFRASBASE::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure|START", log_tag());
  flagquit = 0;
  frame_drop.skipframes = 0;
  Beep(1000, 100);
  LowLevelA6(handle, 0);
  start_timer(handle);
  singleframestatus = kExposing;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure|END", log_tag());
  return 0;
}

// One timer per camera: the slot starts a body only when none runs, and marks it running before
// the thread exists, so two quick exposures cannot both start one. The exposure is taken now.
void SASSAFRASBASE::start_timer(uint64_t handle) {
  const double exposure_us = camtime;
  const bool started = threads()[kTimerSlot].start(
      "ThreadCountExposureTime", [this, handle, exposure_us](const zv::StopToken& stop) {
        zv::lowlevel::ThreadCountExposureTime(zv::lowlevel::kTimerSassafras, *this, handle, exposure_us, stop);
      });
  if (!started) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the exposure timer runs already", log_tag());
}

bool SASSAFRASBASE::exposure_thread_running() { return threads()[kTimerSlot].running(); }

int32_t SASSAFRASBASE::read_ddr_frame(ZORBASE& camera, uint64_t handle, std::span<uint8_t> raw) {
  auto& self = static_cast<SASSAFRASBASE&>(camera);
  // The single transfers use the ring's endpoint: a live reader must not run beside them.
  zv::StreamPort* port = self.stream_port();
  if (port != nullptr && port->thread_running()) port->stop();
  self.islive = 0;
  const zv::DdrReadStatus status = self.ReadImageInDDR_Golem(
      handle, {self.chipoutputsizex, self.chipoutputsizey, zv::whole_bytes(self.chipoutputbits), self.camtime},
      zv::kDdrSassafras);
  Beep(2000, 100);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|%zu bytes, chipoutputbits = %d", self.log_tag(), raw.size(),
                    static_cast<int32_t>(self.chipoutputbits));
  if (status != zv::DdrReadStatus::Ok) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|the DDR read ended with %d", self.log_tag(),
                      static_cast<int32_t>(status));
    return -1;
  }
  return static_cast<int32_t>(raw.size());
}

int32_t SASSAFRASBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                      uint32_t* channels, uint8_t* buffer) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|START", log_tag());
  camchannels = debayeronoff != 0 ? 3 : 1;
  badframenum = 0;
  const int32_t ret = KITEBASE::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  if (ret != 0) return kNoFrame;
  singleframestatus = kFrameDelivered;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|END", log_tag());
  fpga.StopFPGACapture(handle);
  return 0;
}

// No command: the camera streams in stream mode once InitChipRegs has set it.
int32_t SASSAFRASBASE::BeginLiveExposure(uint64_t /*handle*/) {
  flagquit = 0;
  zv::StreamPort* port = stream_port();
  if (port != nullptr) port->discard_frames();
  const uint32_t depth = zv::whole_bytes(chipoutputbits);
  const uint64_t frame = uint64_t{chipoutputsizex} * chipoutputsizey * depth / 8;
  // A running reader is stopped, re-initialised and restarted by the port.
  if (init_stream(chipoutputsizex, chipoutputsizey, depth, static_cast<int32_t>(frame)) != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure|InitAsyZCamLive failed", log_tag());
  if (port == nullptr || !port->begin())
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure|the stream reader did not start", log_tag());
  islive = 1;
  return 0;
}

int32_t SASSAFRASBASE::StopLiveExposure(uint64_t /*handle*/) {
  if (zv::StreamPort* port = stream_port()) port->stop();
  islive = 0;
  lastx = lasty = lastxsize = lastysize = lastcambit = 0;
  flagquit = 1;
  return 0;
}

int32_t SASSAFRASBASE::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                    uint32_t* channels, uint8_t* buffer) {
  camchannels = debayeronoff != 0 ? 3 : 1;
  return KITEBASE::GetLiveFrame(handle, width, height, bpp, channels, buffer);
}
