// The A-series frame read through the frame pipeline: the frame is the stream port's whole frame
// (its length the register packet's psize x totalp), converted by bin mode; the region cut with
// the 24 extra lines, the defect-column repair, the 3x3 resize and the 8-bit reduction follow in
// the pipeline, so only the finished image reaches the caller's buffer.
#include <algorithm>

#include "camera/frame_pipeline.h"
#include "camera/read_bound.h"
#include "cameras/ccd/ccd_frame_pipeline.h"
#include "cameras/ccd/readout_conversion_table.h"
#include "cameras/ccd/zorabase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"

namespace {

constexpr uint32_t kAseriesCoolerTurnWaitMs = 2000;
constexpr DWORD kAseriesExposureWaitMs = 100;
constexpr DWORD kAseriesFramePollMs = 1;

class AseriesFrameSteps final : public zv::FrameSteps {
 public:
  AseriesFrameSteps(const ZORABASE& camera, const char* tag) : camera_(camera), tag_(tag) {}

  bool take_settings(const ZORBASE& /*cam*/, zv::FrameSettings& s, zv::FrameDropCounter& /*drop*/) override {
    const ZORABASE& c = camera_;
    quarter_ = c.camxbin == 4;
    line_ = c.ccdreg.LineSize;
    // 4x4 reads two columns binned on the chip; the host averages the pairs.
    s.width = quarter_ ? line_ / 2 : line_;
    s.height = c.ccdreg.VericalSize;
    s.wire_bits = 16;
    s.read_bytes = uint64_t{c.psize} * c.totalp;
    s.bits = c.cambits == 8 ? 8 : 16;
    s.bins = {1, 1};
    s.channels = 1;
    s.region = {c.roixstart, c.roiystart, c.roixsize, c.roiysize};
    resized_ = c.bin33mode == 1;
    if (resized_) {
      s.resize_width = c.wantedWidth;
      s.resize_height = c.wantedHeight;
    }
    table_ = c.DefectColumnTable;
    map_ = c.defect_region();
    if (c.cambits != 8 && c.cambits != 16)
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|cambits=%d. NOT SUPPORT!!", tag_, static_cast<int>(c.cambits));
    if (c.totalp == 0 || uint64_t{line_} * s.height * 2 > s.read_bytes) {
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|no readout to read: %u packets of %u bytes", tag_,
                        c.totalp, c.psize);
      return false;
    }
    return true;
  }

  bool convert(const zv::FrameSettings& s, std::span<uint8_t> raw) override {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|SUCCESS TO GET AN IMAGE", tag_);
    const zv::image::FrameView view{.data = raw.data(), .bytes = raw.size(), .width = s.width, .height = s.height,
                                    .bits = 16};
    return zv::ccd::convert_readout(
        zv::ccd::simple(quarter_ ? zv::ccd::ConversionKind::kPairAverage : zv::ccd::ConversionKind::kDropAndSwap),
        view, 0);
  }

  void repair_region(const zv::FrameSettings& s, const zv::image::FrameView& region) override {
    if (resized_) {
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|BIN22 TO 33: ZORImgResize(roixsize,roiysize,wantedWidth,wantedHeight) %d %d %d %d",
                        tag_, static_cast<int>(region.width), static_cast<int>(region.height),
                        static_cast<int>(s.resize_width), static_cast<int>(s.resize_height));
      return;  // a resized image is not repaired
    }
    zv::ccd::repair_defect_columns(region, table_, map_);
  }

 private:
  const ZORABASE& camera_;
  const char* tag_;
  bool quarter_ = false;
  bool resized_ = false;
  uint32_t line_ = 0;
  zv::ccd::DefectColumnTable table_{};
  zv::ccd::DefectRegionMap map_{};
};

// The crop, the resize and the 8-bit reduction at 16 bits in the camera's buffers, so that the
// caller's buffer only ever holds the delivered image.
constexpr zv::FramePipelineOptions kAseriesFrame = [] {
  zv::FramePipelineOptions options = zv::ccd::kCcdFramePipeline;
  options.narrow_to_8 = true;
  return options;
}();

}  // namespace

int32_t ZORABASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer) {
  // The getter waits for the exposure's frame itself, as long as the frame may take, rather than
  // leave it to the caller's retries, which may not know how long the exposure runs. While a long
  // exposure counts down no frame can come: that part is waited out before the read is marked, so
  // the cooler goes on working. A camera unplugged meanwhile sends nothing more, and the caller's
  // bound ends both waits.
  const zv::ReadBound& bound = read_bound();
  while (countdown_running() && flagquit == 0 && deviceOpen(handle) && !bound.passed()) Sleep(kAseriesExposureWaitMs);
  for (;;) {
    const int32_t r = take_single_frame(handle, width, height, bpp, channels, buffer);
    if (r == 0 || !abandon_armed_ || !deviceOpen(handle) || bound.passed()) return r;
    Sleep(kAseriesFramePollMs);
  }
}

int32_t ZORABASE::take_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                    uint32_t* channels, uint8_t* buffer) {
  // A frame read is marked before the cooler's mark is looked at, so that one of the two always
  // sees the other.
  isReadoutData = 1;
  const DWORD t0 = timeGetTime();
  while (tempreadbusy == 1 && flagquit == 0 && static_cast<int32_t>(timeGetTime() - t0) < static_cast<int32_t>(kAseriesCoolerTurnWaitMs)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|Wait Temp Read && flagquit", log_tag());
    Sleep(1);
  }
  if (!abandon_armed_.exchange(true)) abandon_at_ = timeGetTime() + kAbandonReadAfterMs;
  AseriesFrameSteps steps(*this, log_tag());
  zv::FrameDropCounter no_drops;
  const int32_t r = zv::run_frame_pipeline(*this, handle, no_drops, kAseriesFrame, {width, height, bpp, channels, buffer},
                                           &steps);
  if (r == 0) {
    abandon_read();
    if (bpp != nullptr && *bpp == 8)
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetSingleFrame|cambit=8. call RAW16 TO RAW 8 FUNCTION", log_tag());
    return 0;
  }
  // No whole frame yet: the read stays marked while the getter polls, until it is given up (no
  // frame is wanted any more, or none came in time).
  if (flagquit != 0 || static_cast<int32_t>(timeGetTime() - abandon_at_.load()) >= 0) abandon_read();
  return r;
}
