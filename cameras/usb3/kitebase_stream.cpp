// KITEBASE's stream: the reader started and stopped, the frames taken through the frame
// pipeline, the frame buffered in DDR memory, and the disconnect.
#include "cameras/usb3/kitebase.h"

#include "platform/log_level.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;

// How long a disconnect waits for the camera's own threads (an exposure thread ends within one
// of its waits once flagquit is up).
constexpr uint32_t kDisconnectWaitMs = 5000;

using zv::whole_bytes;

// The reader stopped and the stream state idle; the geometry is sent again on the next start.
int32_t stop_stream(KITEBASE& camera, const char* op) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|%s", op);
  if (zv::StreamPort* port = camera.stream_port()) port->stop();
  camera.lastx = camera.lasty = camera.lastxsize = camera.lastysize = camera.lastcambit = 0;
  camera.islive = 0;
  camera.flagquit = 1;
  return 0;
}

}  // namespace

int32_t KITEBASE::start_stream(uint64_t handle) {
  zv::StreamPort* port = stream_port();
  if (port != nullptr) port->discard_frames();
  uint8_t start = 1;
  const int32_t ret = vendTXD(handle, zv::kRequestStreamStart, &start, 1);
  ReSetParams2cam(handle);
  const uint32_t depth = whole_bytes(chipoutputbits);
  const uint64_t frame = uint64_t{chipoutputsizex} * chipoutputsizey * depth / 8;
  // A reader that runs is stopped, re-initialised and restarted by the port. A frame the port
  // refuses is refused again by the frame pipeline, so the reader starts all the same.
  if (init_stream(chipoutputsizex, chipoutputsizey, depth, static_cast<int32_t>(frame)) != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|InitAsyZCamLive failed");
  // Without a reader the stream is idle, so that the next exposure tries again.
  const bool running = port != nullptr && port->begin();
  if (!running) OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|the stream reader did not start");
  islive = running ? 1 : 0;
  flagquit = running ? 0 : 1;
  return running ? ret : -1;
}

int32_t KITEBASE::BeginLiveExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|BeginLiveExposure");
  return start_stream(handle);
}

// The sensor streams all the time: a single exposure only makes sure the reader runs, and the
// next whole frame is the exposure.
int32_t KITEBASE::BeginSingleExposure(uint64_t handle) {
  if (zv::StreamPort* port = stream_port()) port->discard_frames();
  if (flagquit == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|ZORVEX_READ_DIRECTLY");
    return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|BeginSingleExposure and start thread");
  const int32_t ret = start_stream(handle);
  return ret != 0 ? ret : static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t KITEBASE::StopLiveExposure(uint64_t /*handle*/) { return stop_stream(*this, "StopLiveExposure"); }

int32_t KITEBASE::CancelExposing(uint64_t /*handle*/) { return stop_stream(*this, "CancelExposing"); }

int32_t KITEBASE::CancelExposingAndReadout(uint64_t /*handle*/) {
  return stop_stream(*this, "CancelExposingAndReadout");
}

int32_t KITEBASE::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return zv::run_frame_pipeline(*this, handle, frame_drop, live_pipeline, {width, height, bpp, channels, buffer});
}

int32_t KITEBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer) {
  return zv::run_frame_pipeline(*this, handle, frame_drop, single_pipeline, {width, height, bpp, channels, buffer});
}

zv::DdrReadStatus KITEBASE::ReadImageInDDR_Golem(uint64_t handle, const zv::DdrFrame& frame,
                                                 const zv::DdrReadOptions& options) {
  return zv::read_image_in_ddr(*this, handle, frame, options, {rawbuffer, imagebufferbytes});
}

int32_t KITEBASE::DisConnectCamera(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|DisConnectCamera");
  flagquit = 1;
  // The camera's own threads (a family's exposure thread) end before the device closes under them.
  quiesce(kDisconnectWaitMs);
  if (islive == 1) {
    if (zv::StreamPort* port = stream_port()) port->stop();
  }
  closeCamera(handle);
  lastx = lasty = lastxsize = lastysize = lastcambit = 0;
  islive = 0;
  return 0;
}
