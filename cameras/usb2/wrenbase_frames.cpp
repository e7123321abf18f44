// WRENBASE's frame side: the camera streams once started, the record's reader cuts the stream
// into frames, and single and live frames are the next whole frame through the frame pipeline.
#include "cameras/usb2/wrenbase.h"

#include <mutex>

#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace {

using zv::kLogLevel;

}  // namespace

zv::StreamFormat WRENBASE::reader_format() const { return {chipoutputsizex, chipoutputsizey, cambits}; }

int32_t WRENBASE::start_reader(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  const int32_t ret = beginVideo(handle);
  ReSetParams2cam(handle);
  // A begin sets the reader up afresh: a frame half assembled is no frame of this stream. Without
  // a reader the camera is idle: the next exposure tries again.
  live_session().stop_reader();
  if (live_session().ensure(reader_format()) != 0) return -1;
  return ret;
}

bool WRENBASE::follow_output(const char* op) {
  std::lock_guard lock(settings_lock());
  if (flagquit != 0 || live_session().serves(reader_format())) return true;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|new frame size, reader restarted", log_tag(), op);
  if (live_session().ensure(reader_format()) == 0) return true;
  stop_reader(op);
  return false;
}

void WRENBASE::restore_settings(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (flagquit != 0) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the window reset exposure and gain: settings again",
                    log_tag());
  ReSetParams2cam(handle);
}

int32_t WRENBASE::BeginSingleExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  take_next_whole_frame();
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|BeginSingleExposure|BeginSingleExposure");
  if (flagquit == 0) {
    // A depth set without a window (SISKIN_M's single-frame mode) reaches the reader here.
    if (!follow_output("BeginSingleExposure")) return -1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|BeginSingleExposure|ZORVEX_READ_DIRECTLY");
    return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  }
  const int32_t ret = start_reader(handle);
  return ret != 0 ? ret : static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t WRENBASE::BeginLiveExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|BeginLiveExposure|BeginLiveExposure");
  return start_reader(handle);
}

namespace {

// The camera's own settings of a frame, taken with the frame's snapshot: the widening while
// isguide8to16 says so, and the frames a change spoils.
class WrenFrameSettings final : public zv::FrameSteps {
 public:
  bool take_settings(const ZORBASE& camera, zv::FrameSettings& settings, zv::FrameDropCounter& drop) override {
    const auto& wren = static_cast<const WRENBASE&>(camera);
    settings.widen_to_16 = settings.widen_to_16 && wren.isguide8to16 == 1;
    drop.skipframes = wren.badframecount;
    return true;
  }
};

}  // namespace

int32_t WRENBASE::take_frame(uint64_t handle, const zv::FramePipelineOptions& options, const zv::FrameOutputs& out) {
  WrenFrameSettings steps;
  return zv::run_frame_pipeline(*this, handle, frame_drop_, options, out, &steps);
}

int32_t WRENBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer) {
  return take_frame(handle, frames_.single, {width, height, bpp, channels, buffer});
}

int32_t WRENBASE::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return take_frame(handle, frames_.live, {width, height, bpp, channels, buffer});
}
