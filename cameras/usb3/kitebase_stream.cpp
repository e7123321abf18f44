// KITEBASE's stream: the reader started and stopped, the frames taken through the frame
// pipeline, the frame buffered in DDR memory (the family's one DDR read hook), the focus window
// and the disconnect.
#include "cameras/usb3/kitebase.h"

#include "camera/ddr_reader.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;

// How long a disconnect waits for the camera's own threads (an exposure thread ends within one
// of its waits once flagquit is up).
constexpr uint32_t kDisconnectWaitMs = 5000;
constexpr uint8_t kFrameDelivered = 5;  // singleframestatus after a single frame
// The focus window of every USB3 sensor.
constexpr uint32_t kFocusWidth = 728, kFocusHeight = 512;

}  // namespace

// The reader stopped and the stream state idle; the geometry is sent again on the next start.
int32_t KITEBASE::stop_stream(const char* op) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|%s", op);
  live_session().stop();
  forget_last_window();
  return 0;
}

int32_t KITEBASE::start_stream(uint64_t handle) {
  uint8_t start = 1;
  const int32_t ret = vendTXD(handle, zv::kRequestStreamStart, &start, 1);
  ReSetParams2cam(handle);
  return start_reader() != 0 ? -1 : ret;
}

int32_t KITEBASE::start_reader() {
  live_session().stop_reader();
  if (live_session().ensure(output_format()) != 0) return -1;
  live_session().arm();
  return 0;
}

int32_t KITEBASE::BeginLiveExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|BeginLiveExposure");
  return start_stream(handle);
}

// The sensor streams all the time: a single exposure only makes sure the reader runs, and the
// next whole frame is the exposure (a frame half sent at the begin is none).
int32_t KITEBASE::BeginSingleExposure(uint64_t handle) {
  take_next_whole_frame();
  if (flagquit == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|ZORVEX_READ_DIRECTLY");
    return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|BeginSingleExposure and start thread");
  const int32_t ret = start_stream(handle);
  return ret != 0 ? ret : static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t KITEBASE::StopLiveExposure(uint64_t /*handle*/) { return stop_stream("StopLiveExposure"); }

int32_t KITEBASE::CancelExposing(uint64_t /*handle*/) { return stop_stream("CancelExposing"); }

int32_t KITEBASE::CancelExposingAndReadout(uint64_t /*handle*/) {
  return stop_stream("CancelExposingAndReadout");
}

int32_t KITEBASE::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return zv::run_frame_pipeline(*this, handle, frame_drop, frames_.live, {width, height, bpp, channels, buffer});
}

int32_t KITEBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer) {
  return zv::run_frame_pipeline(*this, handle, frame_drop, frames_.single, {width, height, bpp, channels, buffer});
}

zv::DdrReadStatus KITEBASE::ReadImageInDDR_Golem(uint64_t handle, const zv::DdrFrame& frame,
                                                 const zv::DdrReadOptions& options) {
  return zv::read_image_in_ddr(*this, handle, frame, options, {rawbuffer, imagebufferbytes});
}

void KITEBASE::stop_reader_for_single() {
  if (live_session().running())
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the stream reader stops for the DDR read", log_tag());
  live_session().stop_reader();
}

int32_t KITEBASE::read_ddr_frame(ZORBASE& camera, uint64_t handle, const zv::FrameSettings& settings,
                                 std::span<uint8_t> raw) {
  auto& self = static_cast<KITEBASE&>(camera);
  const SingleRead& how = self.ddr_single_read;
  self.stop_reader_for_single();
  if (how.mark_reading) self.isddrreading = 1;
  uint64_t held = 0;
  const zv::DdrReadStatus status = zv::read_image_in_ddr(
      self, handle, {settings.width, settings.height, zv::whole_bytes(settings.wire_bits), settings.exposure_us},
      how.ddr, {self.rawbuffer, self.imagebufferbytes}, &held);
  if (how.mark_reading) self.isddrreading = 0;
  if (how.stop_capture_after) self.fpga.StopFPGACapture(handle);
  if (status != zv::DdrReadStatus::Ok || held != raw.size())
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|the DDR read ended with %d, %llu of %zu bytes",
                      self.log_tag(), static_cast<int32_t>(status), static_cast<unsigned long long>(held), raw.size());
  return zv::ddr_frame_length(status, held);
}

int32_t KITEBASE::get_ddr_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                       uint32_t* channels, uint8_t* buffer) {
  const int32_t ret = KITEBASE::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  badframenum = 0;
  if (ret != 0) return static_cast<int32_t>(ZORVEX_ERROR);
  singleframestatus = kFrameDelivered;
  return 0;
}

zv::FocusStrip KITEBASE::set_focus_geometry() {
  std::lock_guard lock(settings_lock());
  camxbin = camybin = 1;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  camx = kFocusWidth;
  camy = kFocusHeight;
  return {.cut = {0, 0, kFocusWidth, kFocusHeight}};
}

int32_t KITEBASE::set_focus_window(uint32_t focusx, uint32_t focusy) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetFocusSetting|%u %u", log_tag(), focusx, focusy);
  // The strip replaced the window's image size: asking for the last window again restores it. The
  // strip is the same wherever its centre: asked again, it changes nothing.
  keep_focus_strip(set_focus_geometry());
  return 0;
}

int32_t KITEBASE::DisConnectCamera(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|DisConnectCamera");
  live_session().disarm();
  // The camera's own threads (a family's exposure thread) end before the device closes under them.
  quiesce(kDisconnectWaitMs);
  // Whatever the live state says: a cancel of the readout leaves the reader running.
  live_session().stop_reader();
  closeCamera(handle);
  forget_last_window();
  return 0;
}
