// LowLevelBase's exposures and frames: the single exposure read out of the DDR memory, the live start, stop and
// restart, and both frame getters over the frame pipeline with the model's channel re-alignment.
#include <atomic>

#include "camera/ddr_reader.h"
#include "cameras/lowlevel/channel_realign.h"
#include "cameras/lowlevel/lowlevel_base.h"
#include "image/frame_number_text.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace zv {
namespace {

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint32_t kCueMs = 100;
constexpr uint8_t kExposing = 1;
constexpr uint8_t kFrameDelivered = 5;

// Single exposures started in this process, for the start line only; wraps at 16 bits.
std::atomic<uint16_t> started_exposures{0};

}  // namespace

bool LowLevelBase::refuses_single(const char* op) const {
  if (!stream_firmware_) return false;
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|%s|%s|no single frame: the camera is set up for its stream, a single exposure needs "
                    "SetZORVEXStreamMode(0) and InitZORVEX",
                    log_tag(), op);
  return true;
}

int32_t LowLevelBase::BeginSingleExposure(uint64_t handle) {
  const SingleFramePolicy& single = lowlevel_.single;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
  live_session().arm();
  frame_drop.skipframes = 0;
  if (single.log_start_count)
    OutputDebugPrintf(kLogLevel, "ZORVEX | %s | BeginSingleExposure | LOWLEVEL COMMAND A6 00 START SINGLE FRAME %u",
                      log_tag(), unsigned{started_exposures.fetch_add(1)});
  if (single.fpga142) fpga.WriteFPGAReg(handle, FPGA_REG142, 1);
  if (single.cue_before_start) Beep(single.begin_cue_hz, kCueMs);
  LowLevelA6(handle, 0);
  if (!single.cue_before_start) Beep(single.begin_cue_hz, kCueMs);
  singleframestatus = kExposing;
  return 0;
}

bool LowLevelBase::realign_fits(const char* op) const {
  const ChannelLayout* layout = channel_layout(lowlevel_.realign, read_mode(), cambits);
  if (layout == nullptr || layout_width(*layout) == chipoutputsizex) return true;
  // A read mode changed without the region applied again: the output has the old mode's width.
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|output width %u, the read mode needs %u", log_tag(), op, chipoutputsizex,
                    layout_width(*layout));
  return false;
}

// The frame's own geometry: a setter on another thread may have changed the camera's meanwhile.
void LowLevelBase::realign_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw) {
  const auto& self = static_cast<LowLevelBase&>(camera);
  const ChannelLayout* layout = channel_layout(self.lowlevel_.realign, self.read_mode(), settings.bits);
  if (layout != nullptr) deinterleave(raw, *layout, settings.width, settings.height, whole_bytes(settings.wire_bits) / 8);
}

// A single frame: re-aligned, then the model's own step.
void LowLevelBase::single_frame_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw) {
  realign_hook(camera, settings, raw);
  const RawFrameHook own = static_cast<LowLevelBase&>(camera).lowlevel_.single.after_read;
  if (own != nullptr) own(camera, settings, raw);
}

// A live frame of the right length: the re-alignment unless it ran before the check, then the
// frame number where the model draws it.
void LowLevelBase::live_frame_hook(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw) {
  const LivePolicy& live = static_cast<LowLevelBase&>(camera).lowlevel_.live;
  if (!live.realign_before_check) realign_hook(camera, settings, raw);
  if (live.frame_number_text != nullptr)
    image::draw_frame_number({.data = raw.data(), .bytes = raw.size(), .width = settings.width,
                              .height = settings.height, .bits = whole_bytes(settings.wire_bits)},
                             *live.frame_number_text);
}

const FramePipelines& LowLevelBase::frame_pipelines_for(const LivePolicy& live) {
  // Live: GPS rows kept without their header, the 3A steps as the model has them, the
  // re-alignment before or after the length check. Single: out of the DDR memory, re-aligned.
  static constexpr auto frames = [](bool three_a, bool realign_first, bool auto_exposure) {
    FramePipelineOptions stream = kLiveFramePipeline;
    stream.gps_decode = false;
    stream.focus = stream.auto_white_balance = three_a;
    stream.auto_exposure = three_a && auto_exposure;
    stream.before_length_check = realign_first ? &realign_hook : nullptr;
    stream.after_length_check = &live_frame_hook;
    return FramePipelines{.live = stream, .single = memory_single_frame(&read_ddr_frame, false, &single_frame_hook)};
  };
  // Indexed by three_a, then realign_before_check, then auto_exposure.
  static constexpr FramePipelines kByLive[2][2][2] = {
      {{frames(false, false, false), frames(false, false, true)},
       {frames(false, true, false), frames(false, true, true)}},
      {{frames(true, false, false), frames(true, false, true)},
       {frames(true, true, false), frames(true, true, true)}}};
  return kByLive[live.three_a ? 1 : 0][live.realign_before_check ? 1 : 0][live.auto_exposure ? 1 : 0];
}

int32_t LowLevelBase::read_ddr_frame(ZORBASE& camera, uint64_t handle, const FrameSettings& settings,
                                     std::span<uint8_t> raw) {
  auto& self = static_cast<LowLevelBase&>(camera);
  // The single transfers use the stream's endpoint: a reader left running stops first.
  self.live_session().stop_reader();
  self.before_single_read(handle);
  uint64_t held = 0;
  const DdrReadStatus status = read_image_in_ddr(
      self, handle, {settings.width, settings.height, whole_bytes(settings.wire_bits), settings.exposure_us},
      self.lowlevel_.single.ddr, {self.rawbuffer, self.imagebufferbytes}, &held);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|DDR read %d, %llu of %zu bytes", self.log_tag(),
                    static_cast<int32_t>(status), static_cast<unsigned long long>(held), raw.size());
  if (self.lowlevel_.single.read_cue_hz != 0) Beep(self.lowlevel_.single.read_cue_hz, kCueMs);
  return ddr_frame_length(status, held);
}

// The settings lock only for the width check: the pipeline takes it again for its snapshot, and
// never across the wait for the frame.
bool LowLevelBase::realign_fits_now(const char* op) const {
  std::lock_guard lock(settings_lock());
  return realign_fits(op);
}

int32_t LowLevelBase::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                     uint32_t* channels, uint8_t* buffer) {
  if (!realign_fits_now("GetSingleFrame")) return kNoFrame;
  const int32_t ret =
      run_frame_pipeline(*this, handle, frame_drop, frame_pipelines().single, {width, height, bpp, channels, buffer});
  badframenum = 0;
  if (ret != 0) return kNoFrame;
  singleframestatus = kFrameDelivered;
  return 0;
}

int32_t LowLevelBase::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                   uint32_t* channels, uint8_t* buffer) {
  if (!realign_fits_now("GetLiveFrame")) return kNoFrame;
  return run_frame_pipeline(*this, handle, frame_drop, frame_pipelines().live, {width, height, bpp, channels, buffer});
}

int32_t LowLevelBase::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure|cambits %u", log_tag(), cambits);
  live_session().arm();
  // A begin sets the reader up afresh (a stream-mode setting may have started it already): a frame
  // half assembled is no frame of this stream.
  live_session().stop_reader();
  const int32_t started = live_session().ensure(output_format());
  if (lowlevel_.single.fpga142) fpga.WriteFPGAReg(handle, FPGA_REG142, 1);
  return started == 0 ? 0 : kNoFrame;
}

int32_t LowLevelBase::StopLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  forget_told();
  if (lowlevel_.single.fpga142) fpga.WriteFPGAReg(handle, FPGA_REG142, 0);
  return KITEBASE::StopLiveExposure(handle);
}

int32_t LowLevelBase::CancelExposing(uint64_t handle) {
  forget_told();
  return KITECOOLBASE::CancelExposing(handle);
}

int32_t LowLevelBase::CancelExposingAndReadout(uint64_t handle) {
  forget_told();
  return KITECOOLBASE::CancelExposingAndReadout(handle);
}

int32_t LowLevelBase::DisConnectCamera(uint64_t handle) {
  forget_told();
  return KITECOOLBASE::DisConnectCamera(handle);
}

// A reader set up for another output is set up again: the frame queue is emptied from this side and the port stops a
// running reader, re-initialises its queue and restarts it.
void LowLevelBase::UpdateParameters(uint64_t /*handle*/) {
  std::lock_guard lock(settings_lock());
  if (streammode != 1) return;
  if (lowlevel_.live.bits_eight_or_twelve) chipoutputbits = cambits == 8 ? 8 : 12;
  const StreamFormat format = output_format();
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|reader for %u x %u, %u bits", log_tag(), chipoutputsizex,
                    chipoutputsizey, chipoutputbits);
  live_session().ensure(format);
}

}  // namespace zv
