#include "camera/frame_pipeline.h"

#include <mutex>
#include <optional>
#include <vector>

#include "camera/gps_header.h"
#include "camera/kit_access.h"
#include "camera/three_a.h"
#include "camera/zorbase.h"
#include "image/byte_order.h"
#include "image/image_ops.h"
#include "image/image_tables.h"
#include "image/region_cut.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"
#include "transport/unlock_image_queue.h"
#include "zorvex.h"

namespace zv {

namespace {

using image::FrameView;

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr double kPauseFromExposureUs = 10000.0;

bool any_change_flag(const ZORBASE& c) {
  return c.isexposureupdate == 1 || c.isgainupdate == 1 || c.iswbupdate == 1 || c.isoffsetupdate == 1 ||
         c.isbitsupdate == 1 || c.isspeedupdate == 1 || c.isresolutionupdate == 1 || c.isusbtrafficupdate == 1;
}

bool region_fits(const image::Region& r, uint32_t width, uint32_t height) {
  return uint64_t{r.x} + r.width <= width && uint64_t{r.y} + r.height <= height;
}

void log_region_outside(const char* tag, const image::Region& r, uint32_t width, uint32_t height) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|roi %llu > %u || %llu > %u", tag,
                    static_cast<unsigned long long>(uint64_t{r.x} + r.width), width,
                    static_cast<unsigned long long>(uint64_t{r.y} + r.height), height);
}

// The stream cameras' settings of one frame, as the camera holds them now.
FrameSettings stream_settings(const ZORBASE& c, const FramePipelineOptions& options) {
  FrameSettings s;
  s.width = c.chipoutputsizex;
  s.height = c.chipoutputsizey;
  s.wire_bits = c.chipoutputbits;
  s.read_bytes = uint64_t{s.width} * s.height * whole_bytes(s.wire_bits) / 8;
  s.bits = c.cambits;
  s.region = {c.roixstart, c.roiystart, c.roixsize, c.roiysize};
  s.bins = {c.camxbin, c.camybin};
  s.demosaic = options.demosaic && c.debayeronoff == 1;
  s.bayer = c.bayerpattern;
  s.channels = s.demosaic ? 3 : 1;
  s.gps = options.gps && c.gpson == 1;
  s.row_noise = options.row_noise && c.dechiprownoise == 1 && c.chipoutputbits == 8;
  s.gain = c.camgain;
  s.lut = options.lut && !(c.cambrightness == 0.0 && c.camcontrast == 0.0 && c.camgamma == 1.0);
  s.widen_to_16 = options.widen_to_16;
  s.exposure_us = c.camtime;
  return s;
}

// The delivered image's size: the region, binned unless demosaiced (the demosaic does not bin,
// so a demosaiced frame is delivered and reported at the size of the region).
struct Size {
  uint32_t width, height;
};
Size delivered_size(const FrameSettings& s) {
  if (s.resize_width != 0) return {s.resize_width, s.resize_height};
  const bool binned = !s.demosaic && s.bins.x != 0 && s.bins.y != 0;
  return binned ? Size{s.region.width / s.bins.x, s.region.height / s.bins.y} : Size{s.region.width, s.region.height};
}

void write_outputs(const FrameSettings& s, const FrameOutputs& out) {
  const Size size = delivered_size(s);
  if (out.width != nullptr) *out.width = size.width;
  if (out.height != nullptr) *out.height = size.height;
  if (out.bpp != nullptr) *out.bpp = s.widen_to_16 ? 16 : s.bits;
  if (out.channels != nullptr) *out.channels = s.channels;
}

FrameOutput output_of(const FrameSettings& s) { return {s.width, s.height, s.wire_bits, s.bits, s.region, s.bins}; }

// Under the settings lock, where every change has taken effect (its setter, or the pending settings
// just sent): a live frame read after the camera was told anything new, or cut to another output,
// drops the frames the running reader holds from before. The camera streams on: the rest of the frame
// in flight is skipped too.
void follow_output(ZORBASE& c, const FrameSettings& s, const char* tag) {
  ToldRecord& told = KitAccess::told(c);
  told.note_output(output_of(s));
  if (!told.frames_behind()) return;
  told.frames_dropped();
  StreamPort* port = c.stream_port();
  if (port == nullptr || !port->thread_running()) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetLiveFrame|output changed, frames from before it dropped", tag);
  port->discard_frames(StreamPort::StreamAfter::Running);
}

// Under the settings lock: the drop count, the pending settings, and the snapshot the frame is read,
// reported and delivered with. False: no frame to read (logged).
bool take_settings(ZORBASE& c, uint64_t handle, FrameDropCounter& drop, const FramePipelineOptions& options,
                   const FrameOutputs& out, FrameSteps* steps, const char* tag, FrameSettings& s) {
  std::lock_guard lock(KitAccess::settings(c));
  const image::Region live_region{c.roixstart, c.roiystart, c.roixsize, c.roiysize};
  if (steps == nullptr && !region_fits(live_region, c.chipoutputsizex, c.chipoutputsizey)) {
    log_region_outside(tag, live_region, c.chipoutputsizex, c.chipoutputsizey);
    return false;
  }
  // Taken before the pending settings are applied, which may lower the flags.
  const bool changed = any_change_flag(c);
  if (options.update_parameters && c.islive == 1) c.UpdateParameters(handle);
  if (options.before_read != nullptr) options.before_read(c, handle);
  s = stream_settings(c, options);
  if (steps != nullptr && !steps->take_settings(c, s, drop)) return false;
  if (options.follow_output) follow_output(c, s, tag);
  if (options.count_drops) c.badframenum = changed ? drop.skipframes.load() : 0;
  if (!region_fits(s.region, s.width, s.height)) {
    log_region_outside(tag, s.region, s.width, s.height);
    return false;
  }
  c.camchannels = s.channels;
  write_outputs(s, out);
  return true;
}

FrameView raw_frame(ZORBASE& c, const FrameSettings& s, uint32_t bits) {
  return {.data = c.rawbuffer, .bytes = static_cast<size_t>(s.read_bytes), .width = s.width, .height = s.height,
          .bits = bits};
}

// What the raw frame needs in place before the region cut maps its samples.
enum class Realign : uint8_t { None, Packed12, Packed14, Swap16 };

// How the region cut maps the raw samples, after any realignment the map cannot do in the same
// pass (packed 12- and 14-bit samples).
struct Cut {
  SampleMap map = SampleMap::Copy;
  uint32_t source_bits = 8;
  Realign realign = Realign::None;
};
Cut plan_cut(const FrameSettings& s, const FramePipelineOptions& options, bool narrow) {
  const uint32_t out_bits = whole_bytes(s.bits);
  if (whole_bytes(s.wire_bits) != 16) return {SampleMap::Copy, out_bits};
  const bool swapped = options.byte_order != StreamByteOrder::Host &&
                       (s.wire_bits == 12 || s.wire_bits == 14 || s.wire_bits == 16);
  const bool packed = swapped && options.byte_order == StreamByteOrder::Packed && s.wire_bits != 16;
  const Realign unpack = !packed ? Realign::None : s.wire_bits == 12 ? Realign::Packed12 : Realign::Packed14;
  const bool host_order = !swapped || packed;
  if (out_bits == 16 || narrow) return {host_order ? SampleMap::Copy : SampleMap::Swap, 16, unpack};
  if (out_bits == 8 && options.reduce_to_8)
    return {host_order ? SampleMap::HighOfHost : SampleMap::HighOfSwapped, 16, unpack};
  // A deeper stream delivered at 8 bits without the reduction: its bytes are cut as they are.
  return {SampleMap::Copy, out_bits, host_order ? unpack : Realign::Swap16};
}

void log_realign(const FrameSettings& s, const char* tag) {
  if (s.wire_bits == 12 || s.wire_bits == 14)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|SWIFT_MSBLSB%uBITS", tag, s.wire_bits);
}

void realign(ZORBASE& c, const FrameSettings& s, Realign r) {
  const FrameView raw = raw_frame(c, s, 16);
  switch (r) {
    case Realign::Packed12: SWIFT_MSBLSB12BITS(raw); break;
    case Realign::Packed14: SWIFT_MSBLSB14BITS(raw); break;
    case Realign::Swap16: SWIFT_MSBLSB16BITS(raw); break;
    case Realign::None: break;
  }
}

// The delivered 8-bit image, reported at 16 bits: width x height x channels samples widened in
// place. False when it is no 8-bit image or its widened form would not fit.
bool widen_delivered(const FrameSettings& s, std::span<uint8_t> dst) {
  const Size size = delivered_size(s);
  const FrameView delivered{.data = dst.data(), .bytes = dst.size(), .width = size.width, .height = size.height,
                            .bits = 8, .channels = s.channels};
  if (s.bits != 8 || 2 * uint64_t{size.width} * size.height * s.channels > dst.size()) return false;
  bits8To16(delivered, dst);
  return true;
}

// Automatic exposure and the focus measure look at the region before the lookup table; both
// work on 8-bit samples only.
void meter_region(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options, const FrameSettings& s,
                  const FrameView& region, const char* tag) {
  if (region.bits != 8) return;
  if (options.auto_exposure && c.isaec == 1) auto_exposure_step(c, handle, region, c.aeczonex, c.aeczoney);
  if (options.focus && c.isfocus == 1) {
    const int64_t focus =
        focus_measure(region, static_cast<int32_t>(s.region.width), static_cast<int32_t>(s.region.height));
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetLiveFrame GetFocusCandy=%lld", tag, static_cast<long long>(focus));
  }
}

// Resize, demosaic or binning of the cut region into the caller's buffer; false when the
// operation refused (a buffer too small for it).
bool demosaic_or_bin(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options, const FrameSettings& s,
                     const FrameView& region, std::span<uint8_t> dst) {
  if (s.resize_width != 0)
    return ZORImgResize(region, {.data = dst.data(), .bytes = dst.size(), .width = s.resize_width,
                                 .height = s.resize_height, .bits = region.bits, .channels = s.channels}) == 0;
  if (s.demosaic) {
    DebayerImage(region, static_cast<uint8_t>(s.bayer), dst);
    if (options.auto_white_balance && c.isawb == 1 && c.awbcount > 0) {
      // The step reads the delivered colour image in place.
      auto_white_balance_step(c, handle,
                              {.data = dst.data(), .bytes = dst.size(), .width = s.region.width,
                               .height = s.region.height, .bits = region.bits, .channels = 3});
      --c.awbcount;
    }
    return true;
  }
  return SoftwareBinning(region, {s.bins.x, s.bins.y}, dst) == 0;
}

// The 8-bit image of a region held at 16 bits: demosaic or binning at 16 bits into rawbuffer (its
// frame was cut out already), then the high byte of every delivered sample into the caller's buffer.
bool narrow_delivered(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options, const FrameSettings& s,
                      const FrameView& region, bool binned, std::span<uint8_t> dst) {
  FrameView deep = region;
  if (s.demosaic || binned || s.resize_width != 0) {
    deep = {.data = c.rawbuffer, .bytes = c.imagebufferbytes, .bits = 16};
    if (!demosaic_or_bin(c, handle, options, s, region, deep.span())) return false;
  }
  const Size size = delivered_size(s);
  const uint64_t row_samples = uint64_t{size.width} * s.channels;
  if (row_samples > UINT32_MAX) return false;
  deep.width = static_cast<uint32_t>(row_samples);
  deep.height = size.height;
  return cut_region(deep, {0, 0, deep.width, deep.height}, SampleMap::HighOfHost, dst) == 0;
}

int32_t read_raw(ZORBASE& c, uint64_t handle, const FramePipelineOptions& options, FrameSteps* steps,
                 const FrameSettings& s) {
  const std::span<uint8_t> raw{c.rawbuffer, static_cast<size_t>(s.read_bytes)};
  if (steps != nullptr) return steps->read(c, handle, s, raw);
  if (options.read != nullptr) return options.read(c, handle, s, raw);
  return c.read_stream_frame(c.rawbuffer, c.imagebufferbytes);
}

// The length of a frame read of `read` bytes, and the drop after a change: nothing for a frame to
// deliver, else what the call returns.
std::optional<int32_t> screen_read(ZORBASE& c, FrameDropCounter& drop, const FramePipelineOptions& options,
                                   const FrameSettings& s, const char* tag, int32_t read) {
  if (read < 0 || static_cast<uint64_t>(read) != s.read_bytes) {
    if (options.pause_after_mismatch && (options.pause_on_every_mismatch || s.exposure_us >= kPauseFromExposureUs))
      Sleep(1);
    return kNoFrame;
  }
  if (options.drop_after_change) {
    if (++drop.readnum <= c.badframenum) {
      if (options.log_dropped) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetLiveFrame|SKIP one frame", tag);
      return read;
    }
    drop.readnum = 0;
  }
  return std::nullopt;
}

// The stream's frame is cut straight out of the queue's slot when nothing but the cut reads the
// raw frame: only the region's bytes are read, where a copy out of the queue first would read and
// write every byte of a readout that may be several times the region.
bool cuts_in_queue(const FramePipelineOptions& options, const FrameSteps* steps, const FrameSettings& s,
                   const Cut& cut) {
  return steps == nullptr && options.read == nullptr && options.before_length_check == nullptr &&
         options.after_length_check == nullptr && !s.gps && !s.row_noise && cut.realign == Realign::None;
}

// The region cut out of a queued frame where it lies, under the queue's hold on its slot; the bytes
// read. Where the frame wraps past the ring's end, the rows before the end and those after it are
// cut where they lie and the one row the end splits is gathered first. A region the frame or the
// buffer cannot hold is cut out of a copy of the frame, where the cut refuses it as it would any.
uint64_t cut_queued(ZORBASE& c, const FrameSettings& s, const Cut& cut, const QueuedBytes& queued,
                    std::span<uint8_t> out, int32_t& result) {
  const image::Region& r = s.region;
  const uint64_t sample = cut.source_bits / 8, stride = uint64_t{s.width} * sample;
  const uint64_t row_bytes = r.width * sample;
  const bool narrowed = cut.map == SampleMap::HighOfSwapped || cut.map == SampleMap::HighOfHost;
  const uint64_t out_row = narrowed ? r.width : row_bytes;
  const auto start = [&](uint64_t row) { return (r.y + row) * stride + r.x * sample; };
  const bool cuts_in_place = r.width != 0 && r.height != 0 && (cut.map == SampleMap::Copy || sample == 2) &&
                             start(r.height - 1) + row_bytes <= queued.size() && out_row * r.height <= out.size();
  if (!cuts_in_place) {
    const FrameView raw = raw_frame(c, s, cut.source_bits);
    queued.copy(0, raw.data, queued.size());
    result = cut_region(raw, r, cut.map, out);
    return queued.size();
  }
  const uint64_t split = queued.first.size();
  uint32_t before = 0;
  while (before < r.height && start(before) + row_bytes <= split) ++before;
  const uint32_t straddling = before < r.height && start(before) < split ? 1 : 0;
  const uint32_t after = r.height - before - straddling;
  result = 0;
  if (before != 0) {
    const image::ConstFrameView frame{.data = queued.first.data(), .bytes = split, .width = s.width,
                                      .height = s.height, .bits = cut.source_bits};
    result |= cut_region(frame, {r.x, r.y, r.width, before}, cut.map, out);
  }
  if (straddling != 0) {
    std::vector<uint8_t> row(row_bytes);
    queued.copy(start(before), row.data(), row.size());
    const image::ConstFrameView frame{.data = row.data(), .bytes = row.size(), .width = r.width, .height = 1,
                                      .bits = cut.source_bits};
    result |= cut_region(frame, {0, 0, r.width, 1}, cut.map, out.subspan(before * out_row));
  }
  if (after != 0) {
    const uint64_t at = start(before + straddling) - split;
    const image::ConstFrameView frame{.data = queued.second.data() + at, .bytes = queued.second.size() - at,
                                      .width = s.width, .height = after, .bits = cut.source_bits};
    result |= cut_region(frame, {0, 0, r.width, after}, cut.map, out.subspan((before + straddling) * out_row));
  }
  return row_bytes * r.height;
}

// What the read and the cut of a frame came to: the call's result for a frame not delivered (no
// frame, or one dropped), and the cut's.
struct Taken {
  std::optional<int32_t> screened;
  int32_t cut = 0;
};

Taken take_in_queue(ZORBASE& c, StreamPort& port, FrameDropCounter& drop, const FramePipelineOptions& options,
                    const char* tag, const FrameSettings& s, const Cut& cut, std::span<uint8_t> region_buffer) {
  Taken taken;
  bool seen = false;
  const int32_t read = port.take_frame(c.imagebufferbytes, [&](const QueuedBytes& queued) -> uint64_t {
    // A frame of the wrong length is screened out below, its pause outside the queue's hold.
    if (queued.size() != s.read_bytes) return 0;
    seen = true;
    taken.screened = screen_read(c, drop, options, s, tag, static_cast<int32_t>(queued.size()));
    if (taken.screened) return 0;
    log_realign(s, tag);
    return cut_queued(c, s, cut, queued, region_buffer, taken.cut);
  });
  if (!seen) taken.screened = screen_read(c, drop, options, s, tag, read);
  return taken;
}

// The frame read into the camera's raw buffer, where the family's steps work on it before the cut.
Taken take_by_copy(ZORBASE& c, uint64_t handle, FrameDropCounter& drop, const FramePipelineOptions& options,
                   FrameSteps* steps, const char* tag, const FrameSettings& s, const Cut& cut,
                   std::span<uint8_t> region_buffer) {
  // No clearing first: a read shorter than the frame is refused.
  const int32_t read = read_raw(c, handle, options, steps, s);
  const std::span<uint8_t> raw{c.rawbuffer, static_cast<size_t>(s.read_bytes)};
  if (options.before_length_check != nullptr) options.before_length_check(c, s, raw);
  if (const std::optional<int32_t> screened = screen_read(c, drop, options, s, tag, read)) return {screened};
  if (steps != nullptr && !steps->convert(s, raw)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|the raw frame did not convert", tag);
    return {kNoFrame};
  }
  if (options.after_length_check != nullptr) options.after_length_check(c, s, raw);
  if (s.gps) copy_gps_rows(c.gpsarray, raw, s.width);
  if (s.row_noise) removeRowNoise(raw_frame(c, s, 8), s.gain);
  log_realign(s, tag);
  realign(c, s, cut.realign);
  return {std::nullopt, cut_region(raw_frame(c, s, cut.source_bits), s.region, cut.map, region_buffer)};
}

// The raw frame, read and checked, into the caller's image.
int32_t process(ZORBASE& c, uint64_t handle, FrameDropCounter& drop, const FramePipelineOptions& options,
                const FrameOutputs& out, FrameSteps* steps, const char* tag, const FrameSettings& s) {
  const bool narrow = options.narrow_to_8 && whole_bytes(s.bits) == 8 && whole_bytes(s.wire_bits) == 16;
  const Cut cut = plan_cut(s, options, narrow);
  const bool binned = !s.demosaic && (s.bins.x > 1 || s.bins.y > 1);
  const std::span<uint8_t> dst{out.buffer, c.imagebufferbytes};
  // One pass swaps, reduces and cuts the region, straight into the caller's buffer unless a
  // demosaic or binning still has to read it.
  const bool via_region_buffer = s.demosaic || binned || narrow || s.resize_width != 0;
  const std::span<uint8_t> region_buffer = via_region_buffer ? std::span<uint8_t>{c.roibuffer, c.imagebufferbytes} : dst;
  StreamPort* port = c.stream_port();
  const Taken taken = port != nullptr && cuts_in_queue(options, steps, s, cut)
                          ? take_in_queue(c, *port, drop, options, tag, s, cut, region_buffer)
                          : take_by_copy(c, handle, drop, options, steps, tag, s, cut, region_buffer);
  if (taken.screened) return *taken.screened;
  if (taken.cut != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|roi outside the frame, not copied", tag);
    return kNoFrame;
  }
  const FrameView region{.data = region_buffer.data(), .bytes = region_buffer.size(), .width = s.region.width,
                         .height = s.region.height, .bits = narrow ? 16 : whole_bytes(s.bits)};
  if (steps != nullptr) steps->repair_region(s, region);
  meter_region(c, handle, options, s, region, tag);
  if (s.lut)
    ImgProcess_Contrast_Brightness_Gamma(c.lut, region.data, region.bytes, region.width, region.height, region.bits);
  const bool delivered = narrow ? narrow_delivered(c, handle, options, s, region, binned, dst)
                                : region.data == dst.data() || demosaic_or_bin(c, handle, options, s, region, dst);
  if (!delivered || (s.widen_to_16 && !widen_delivered(s, dst))) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|the image does not fit the buffer", tag);
    return kNoFrame;
  }
  if (s.gps) {
    const size_t rows = copy_gps_rows(dst, c.gpsarray, s.width);
    if (options.gps_decode) log_gps_header(std::span<const uint8_t>(c.gpsarray, rows), tag);
  }
  return 0;
}

}  // namespace

bool FrameSteps::take_settings(const ZORBASE& /*camera*/, FrameSettings& /*settings*/, FrameDropCounter& /*drop*/) {
  return true;
}

int32_t FrameSteps::read(ZORBASE& camera, uint64_t /*handle*/, const FrameSettings& /*settings*/,
                         std::span<uint8_t> /*raw*/) {
  return camera.read_stream_frame(camera.rawbuffer, camera.imagebufferbytes);
}

bool FrameSteps::convert(const FrameSettings& /*settings*/, std::span<uint8_t> /*raw*/) { return true; }

void FrameSteps::repair_region(const FrameSettings& /*settings*/, const image::FrameView& /*region*/) {}

int32_t run_frame_pipeline(ZORBASE& c, uint64_t handle, FrameDropCounter& drop, const FramePipelineOptions& options,
                           const FrameOutputs& out, FrameSteps* steps) {
  // One frame at a time through the camera's raw and region buffers.
  std::lock_guard reads(KitAccess::frame_reads(c));
  const char* tag = KitAccess::tag(c);
  FrameSettings s;
  if (!take_settings(c, handle, drop, options, out, steps, tag, s)) return kNoFrame;
  // The settings may have changed the output: a frame that would not fit the camera's buffers is
  // not read.
  if (c.rawbuffer == nullptr || c.roibuffer == nullptr || out.buffer == nullptr || s.read_bytes > c.imagebufferbytes) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetFrame|frame of %llu bytes, buffers of %u", tag,
                      static_cast<unsigned long long>(s.read_bytes), c.imagebufferbytes);
    return kNoFrame;
  }
  return process(c, handle, drop, options, out, steps, tag, s);
}

}  // namespace zv
