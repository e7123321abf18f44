// LAUREL's exposures and frames: the single exposure out of the DDR memory with its margins
// blanked and its row pairs swapped back, the live row window with the same swap, and the flush
// frame of the single-frame start-up.
#include <algorithm>
#include <cstring>

#include "camera/ddr_wait.h"
#include "cameras/lowlevel/laurel.h"
#include "image/blank_ops.h"
#include "image/row_pair_swap.h"
#include "platform/log_level.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kLaurelNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint8_t kLaurelExposing = 1;
// The rows the sensor reads below the image and the columns past its right edge hold no image.
constexpr uint32_t kBlankRows = 26;
constexpr uint32_t kBlankColumns = 4;
// The flush frame waits this long for the DDR memory (library time) and is dropped if it is not
// there by then: nothing may have been exposed.
constexpr uint32_t kFlushWaitMs = 2000;
constexpr uint32_t kFlushPollMs = 100;

// The raw frame at whole bytes a sample; `bytes` is what the hooks may touch.
zv::image::FrameView raw_view(const zv::FrameSettings& s, uint8_t* data, size_t bytes) {
  return {.data = data, .bytes = bytes, .width = s.width, .height = s.height, .bits = zv::whole_bytes(s.wire_bits)};
}

constexpr zv::FramePipelineOptions live_pipeline(zv::RawFrameHook swap) {
  zv::FramePipelineOptions o = zv::kLiveFramePipeline;
  o.gps_decode = false;
  o.auto_exposure = true;
  o.after_length_check = swap;
  return o;
}

}  // namespace

// With an even height the last row's pair is the row past the frame, which lies in the camera's
// raw buffer.
void LAUREL::swap_rows(ZORBASE& camera, const zv::FrameSettings& settings, std::span<uint8_t> raw) {
  const size_t room = raw.data() == camera.rawbuffer ? camera.imagebufferbytes : raw.size();
  zv::image::swap_row_pairs(raw_view(settings, raw.data(), room));
}

void LAUREL::blank_and_swap(ZORBASE& camera, const zv::FrameSettings& settings, std::span<uint8_t> raw) {
  const zv::image::FrameView frame = raw_view(settings, raw.data(), raw.size());
  zv::image::blank_rows(frame, settings.height - std::min(settings.height, kBlankRows), kBlankRows);
  zv::image::blank_columns(frame, settings.width - std::min(settings.width, kBlankColumns), kBlankColumns);
  swap_rows(camera, settings, raw);
}

const zv::FramePipelines LAUREL::kFrames{
    .live = live_pipeline(&LAUREL::swap_rows),
    .single = zv::memory_single_frame(&KITEBASE::read_ddr_frame, false, &LAUREL::blank_and_swap)};

int32_t LAUREL::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|BeginSingleExposure|START");
  live_session().arm();
  frame_drop.skipframes = 0;
  ReSetParams2cam(handle);
  LowLevelA6(handle, 0);
  singleframestatus = kLaurelExposing;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|BeginSingleExposure|END");
  return 0;
}

int32_t LAUREL::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  const int32_t ret = KITEBASE::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  badframenum = 0;
  return ret == 0 ? 0 : kLaurelNoFrame;
}

int32_t LAUREL::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|BeginLiveExposure|START");
  live_session().arm();
  ReSetParams2cam(handle);
  // A begin sets the reader up afresh: a frame half assembled is no frame of this stream.
  live_session().stop_reader();
  const int32_t started = live_session().ensure(output_format());
  frame_drop.skipframes = 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|BeginLiveExposure|END %d", started);
  return started == 0 ? 0 : kLaurelNoFrame;
}

void LAUREL::flush_frame(uint64_t handle) {
  std::lock_guard reads(frame_read_lock());
  zv::DdrFrame frame;
  size_t zeroed = 0;
  {
    std::lock_guard lock(settings_lock());
    frame = {chipoutputsizex, chipoutputsizey, zv::whole_bytes(chipoutputbits), 0.0};
    zeroed = std::min<size_t>(imagebufferbytes, uint64_t{ccdimagew} * ccdimageh * cambits / 8);
  }
  const zv::DdrReadOptions& ddr = lowlevel_.single.ddr;
  const zv::DdrWait wait{.target = zv::approx_ddr_target(zv::approx_ddr(frame, ddr), ddr),
                         .period_ms = kFlushPollMs,
                         .bound_ms = kFlushWaitMs,
                         .settle = false,
                         .format = ddr.level_format,
                         .function = "InitChipRegs"};
  // With flagquit set (a camera just made) the wait ends at once and nothing is read.
  if (zv::wait_for_ddr_level(*this, handle, fpga, wait) == zv::DdrWaitResult::Reached) {
    stop_reader_for_single();
    const zv::DdrReadStatus status = ReadImageInDDR_Golem(handle, frame, ddr);
    OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|InitChipRegs|flush frame %d", static_cast<int32_t>(status));
  } else {
    OutputDebugPrintf(kLogLevel, "ZORVEX|LAUREL|InitChipRegs|no frame to flush");
  }
  if (rawbuffer != nullptr) std::memset(rawbuffer, 0, zeroed);
}
