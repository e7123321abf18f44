#include "camera/frame_pipeline.h"

#include <cstring>

#include "camera/gps_header.h"
#include "camera/three_a.h"
#include "camera/zorbase.h"
#include "image/byte_order.h"
#include "image/image_ops.h"
#include "image/image_tables.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "zorvex.h"

namespace zv {
namespace {

using image::FrameView;

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
// Long exposures give the stream time to bring the next frame before the caller asks again.
constexpr double kPauseFromExposureUs = 10000.0;

bool any_change_flag(const ZORBASE& c) {
  return c.isexposureupdate == 1 || c.isgainupdate == 1 || c.iswbupdate == 1 || c.isoffsetupdate == 1 ||
         c.isbitsupdate == 1 || c.isspeedupdate == 1 || c.isresolutionupdate == 1 || c.isusbtrafficupdate == 1;
}

bool region_fits(const ZORBASE& c) {
  return uint64_t{c.roixstart} + c.roixsize <= c.chipoutputsizex &&
         uint64_t{c.roiystart} + c.roiysize <= c.chipoutputsizey;
}

// The caller's four outputs; a demosaiced frame is delivered at the size of the region (the
// demosaic does not bin), so that is the size reported for it.
void write_outputs(ZORBASE& c, const FrameOutputs& out) {
  c.camchannels = c.debayeronoff == 1 ? 3 : 1;
  const bool binned_size = c.debayeronoff != 1 && c.camxbin != 0 && c.camybin != 0;
  if (out.width != nullptr) *out.width = binned_size ? c.roixsize / c.camxbin : c.roixsize;
  if (out.height != nullptr) *out.height = binned_size ? c.roiysize / c.camybin : c.roiysize;
  if (out.bpp != nullptr) *out.bpp = c.cambits;
  if (out.channels != nullptr) *out.channels = c.camchannels;
}

// The raw frame in rawbuffer, as the stream sends it.
FrameView raw_frame(ZORBASE& c, uint32_t bits) {
  return {.data = c.rawbuffer, .bytes = c.imagebufferbytes, .width = c.chipoutputsizex, .height = c.chipoutputsizey,
          .bits = bits};
}

FrameView roi_frame(ZORBASE& c) {
  return {.data = c.roibuffer, .bytes = c.imagebufferbytes, .width = c.roixsize, .height = c.roiysize,
          .bits = whole_bytes(c.cambits)};
}

// The camera sends 16-bit samples most significant byte first; afterwards they are little-endian.
void swap_samples(ZORBASE& c) {
  const FrameView frame = raw_frame(c, 16);
  switch (c.chipoutputbits) {
    case 12:
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|SWIFT_MSBLSB12BITS");
      SWIFT_MSBLSB(frame);
      break;
    case 14:
      OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|SWIFT_MSBLSB14BITS");
      SWIFT_MSBLSB(frame);
      break;
    case 16: SWIFT_MSBLSB16BITS(frame); break;
    default: break;
  }
}

// Automatic exposure and the focus measure look at the region before the lookup table; both
// work on 8-bit samples only.
void meter_region(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options) {
  if (c.cambits != 8) return;
  const FrameView roi = roi_frame(c);
  if (options.auto_exposure && c.isaec == 1) auto_exposure_step(c, handle, roi, c.aeczonex, c.aeczoney);
  if (options.focus && c.isfocus == 1) {
    const int64_t focus = focus_measure(roi, static_cast<int32_t>(c.roixsize), static_cast<int32_t>(c.roiysize));
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetLiveFrame GetFocusCandy=%lld", static_cast<long long>(focus));
  }
}

void apply_lut(ZORBASE& c) {
  if (c.cambrightness == 0.0 && c.camcontrast == 0.0 && c.camgamma == 1.0) return;
  ImgProcess_Contrast_Brightness_Gamma(c.lut, c.roibuffer, c.imagebufferbytes, c.roixsize, c.roiysize,
                                      whole_bytes(c.cambits));
}

// Demosaic, binning or a plain copy of the region into the caller's buffer; false when the
// operation refused (a buffer too small for it).
bool deliver(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options, std::span<uint8_t> dst) {
  const FrameView roi = roi_frame(c);
  if (c.debayeronoff == 1) {
    DebayerImage(roi, static_cast<uint8_t>(c.bayerpattern), dst);
    if (options.auto_white_balance && c.isawb == 1 && c.awbcount > 0) {
      // The step reads the delivered colour image in place.
      auto_white_balance_step(c, handle,
                              {.data = dst.data(), .bytes = dst.size(), .width = c.roixsize, .height = c.roiysize,
                               .bits = whole_bytes(c.cambits), .channels = 3});
      --c.awbcount;
    }
    return true;
  }
  if (c.camxbin > 1 || c.camybin > 1) return SoftwareBinning(roi, {c.camxbin, c.camybin}, dst) == 0;
  const uint64_t bytes = uint64_t{c.roixsize} * c.roiysize * whole_bytes(c.cambits) / 8 * c.camchannels;
  if (bytes > dst.size() || bytes > c.imagebufferbytes) return false;
  std::memcpy(dst.data(), c.roibuffer, static_cast<size_t>(bytes));
  return true;
}

}  // namespace

int32_t run_frame_pipeline(ZORBASE& c, uint64_t handle, FrameDropCounter& drop, const FramePipelineOptions& options,
                           const FrameOutputs& out) {
  if (!region_fits(c)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|roi %u > %u || %u > %u", c.roixstart + c.roixsize,
                      c.chipoutputsizex, c.roiystart + c.roiysize, c.chipoutputsizey);
    return kNoFrame;
  }
  write_outputs(c, out);
  c.badframenum = any_change_flag(c) ? drop.skipframes : 0;
  if (c.islive == 1) c.UpdateParameters(handle);

  // The settings may have changed the output: the frame is measured now, and one that would not
  // fit the camera's buffers is neither cleared nor read.
  const uint64_t frame_bytes =
      uint64_t{c.chipoutputsizex} * c.chipoutputsizey * whole_bytes(c.chipoutputbits) / 8;
  if (c.rawbuffer == nullptr || c.roibuffer == nullptr || out.buffer == nullptr || frame_bytes > c.imagebufferbytes) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|frame of %llu bytes, buffers of %u",
                      static_cast<unsigned long long>(frame_bytes), c.imagebufferbytes);
    return kNoFrame;
  }
  std::memset(c.rawbuffer, 0, static_cast<size_t>(frame_bytes));
  const std::span<uint8_t> raw{c.rawbuffer, static_cast<size_t>(frame_bytes)};
  const int32_t read =
      options.read != nullptr ? options.read(c, handle, raw) : c.read_stream_frame(c.rawbuffer, c.imagebufferbytes);
  if (options.before_length_check != nullptr) options.before_length_check(c, raw);
  if (read < 0 || static_cast<uint64_t>(read) != frame_bytes) {
    if (options.pause_on_every_mismatch || c.camtime >= kPauseFromExposureUs) Sleep(1);
    return kNoFrame;
  }

  if (options.drop_after_change) {
    if (++drop.readnum <= c.badframenum) {
      if (options.log_dropped) OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetLiveFrame|SKIP one frame");
      return read;
    }
    drop.readnum = 0;
  }
  if (options.after_length_check != nullptr) options.after_length_check(c, raw);

  const bool gps = options.gps && c.gpson == 1;
  if (gps) copy_gps_rows(c.gpsarray, raw, c.chipoutputsizex);
  swap_samples(c);
  if (options.reduce_to_8 && c.cambits == 8 && c.chipoutputbits > 8)
    ImgProcess_RAW16_TO_RAW8(c.rawbuffer, c.imagebufferbytes, c.chipoutputsizex, c.chipoutputsizey);

  // A region that no longer fits (a family's settings moved it) leaves the region buffer as the
  // last frame left it: that is no frame to deliver.
  if (!region_fits(c) || ZORVEXImageROI(raw_frame(c, whole_bytes(c.cambits)), {c.roixstart, c.roiystart, c.roixsize, c.roiysize},
                                        {c.roibuffer, c.imagebufferbytes}) != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|roi outside the frame, not copied");
    return kNoFrame;
  }
  meter_region(c, handle, options);
  if (options.lut) apply_lut(c);

  const std::span<uint8_t> dst{out.buffer, c.imagebufferbytes};
  if (!deliver(c, handle, options, dst)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|GetFrame|the image does not fit the buffer");
    return kNoFrame;
  }
  if (gps) {
    const size_t rows = copy_gps_rows(dst, c.gpsarray, c.chipoutputsizex);
    if (options.gps_decode) log_gps_header(std::span<const uint8_t>(c.gpsarray, rows), "KITEBASE");
  }
  return 0;
}

}  // namespace zv
