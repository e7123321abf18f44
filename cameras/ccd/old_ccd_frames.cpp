// The old CCD family's frame read through the frame pipeline: the packets of the readout and the
// conversion of the bin mode are the family's steps; the crop, the 16-to-8 and the copy to the
// caller are the pipeline's.
#include <cstring>
#include <span>

#include "camera/frame_pipeline.h"
#include "cameras/ccd/ccd_frame_pipeline.h"
#include "camera/zorbase.h"
#include "cameras/ccd/ccd_packet_read.h"
#include "cameras/ccd/old_ccd_bodies.h"
#include "image/image_tables.h"
#include "platform/log_level.h"

namespace zv::ccd {
namespace {

// Marks a frame read for the cooler bodies that keep off the USB meanwhile; cleared on every exit,
// so an abandoned read never locks the cooler out.
class ReadoutMark {
 public:
  ReadoutMark(ZORBASE& camera, bool marks) : camera_(marks ? &camera : nullptr) {
    if (camera_ != nullptr) camera_->isReadoutData = 1;
  }
  ~ReadoutMark() { clear(); }
  ReadoutMark(const ReadoutMark&) = delete;
  ReadoutMark& operator=(const ReadoutMark&) = delete;
  void clear() {
    if (camera_ != nullptr) camera_->isReadoutData = 0;
  }

 private:
  ZORBASE* camera_;
};

constexpr uint32_t kStripVerticalBin = 99;

}  // namespace

const Conversion* OldCcdBodies::conversion() const {
  if (conversions_ == nullptr) return nullptr;
  const uint32_t x = cam_.camxbin, y = cam_.camybin;
  if (x == 1 && y == 1) return &conversions_->bin11;
  if (x == 2 && y == 2) return &conversions_->bin22;
  if (x == 4 && y == 4) return &conversions_->bin44;
  if (x == 1 && y == kStripVerticalBin) return &conversions_->strip;
  return nullptr;
}

namespace {

// The CCD's steps of the frame pipeline: the readout read in packets, then converted by bin mode.
// Everything the read and the conversion use is taken under the settings lock with the frame's
// snapshot, so a bin mode or focus strip set meanwhile changes the next frame, not this one.
class CcdFrameSteps final : public FrameSteps {
 public:
  CcdFrameSteps(const OldCcdBodies& bodies, const CcdProfile& profile, const char* tag, RawFrameSourceOf source)
      : bodies_(bodies), profile_(profile), tag_(tag), source_of_(source) {}

  bool take_settings(const ZORBASE& cam, FrameSettings& s, FrameDropCounter& drop) override {
    if (source_of_ != nullptr) return take_source(cam, s, drop);
    packet_bytes_ = cam.psize;
    packets_ = cam.totalp;
    skip_ = cam.ccdreg.ExtraPixels;
    conversion_ = bodies_.conversion();
    exposure_ms_ = cam.ccdreg.ExpTime;
    timeout_ms_ = cam.pipetimeoutms;
    // The readout is already binned and in the host's order once converted; the camera delivers
    // at 16 bits, or the high bytes at 8, in one channel.
    s.width = cam.camx;
    s.height = cam.camy;
    // The new-packet cameras send the lines they read, little-endian, as the image itself: a
    // window read by its own lines is as high as VericalSize, whatever camy holds.
    if (profile_.register_form == RegisterForm::kNew) {
      s.width = cam.ccdreg.LineSize;
      s.height = cam.ccdreg.VericalSize;
    }
    s.wire_bits = 16;
    s.read_bytes = uint64_t{packets_} * packet_bytes_;
    s.bits = cam.cambits == 8 ? 8 : 16;
    s.bins = {1, 1};
    s.demosaic = false;
    s.channels = cam.camchannels;
    if (profile_.logs_frame_shape)
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|pW pH pBpp pChannels %d %d %d %d", tag_,
                        static_cast<int>(s.region.width), static_cast<int>(s.region.height),
                        static_cast<int>(s.bits), static_cast<int>(s.channels));
    // Without a readout geometry there is nothing to read, and a stale buffer is no frame.
    if (!readout_fits(cam, s)) return false;
    if (profile_.logs_frame_shape)
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|roi %u %u %u %u", tag_, s.region.x, s.region.y,
                        s.region.width, s.region.height);
    return true;
  }

  int32_t read(ZORBASE& cam, uint64_t handle, const FrameSettings& s, std::span<uint8_t> raw) override {
    ReadoutMark mark(cam, profile_.marks_readout);
    if (raw.size() < s.read_bytes) return -1;
    return read_ccd_packets(cam, handle, {packet_bytes_, packets_, exposure_ms_, timeout_ms_},
                            raw.first(static_cast<size_t>(s.read_bytes)));
  }

  bool convert(const FrameSettings& s, std::span<uint8_t> raw) override {
    if (header_bytes_ != 0) {
      // The image follows the header; moved to the start, where the region cut takes it.
      const uint64_t image = uint64_t{s.width} * s.height * whole_bytes(s.wire_bits) / 8;
      if (header_bytes_ + image > raw.size()) return false;
      std::memmove(raw.data(), raw.data() + header_bytes_, static_cast<size_t>(image));
    }
    if (conversion_ == nullptr) return true;
    const image::FrameView view{.data = raw.data(), .bytes = raw.size(), .width = s.width, .height = s.height,
                                .bits = 16};
    return convert_readout(*conversion_, view, skip_);
  }

 private:
  // Without a readout geometry there is nothing to read, and a stale buffer is no frame.
  bool readout_fits(const ZORBASE& cam, const FrameSettings& s) const {
    if (packets_ != 0 && s.read_bytes <= cam.imagebufferbytes) return true;
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|no readout to read: %u packets of %u bytes", tag_,
                      packets_, packet_bytes_);
    return false;
  }

  bool take_source(const ZORBASE& cam, FrameSettings& s, FrameDropCounter& /*drop*/) {
    const RawFrameSource source = source_of_(cam);
    packet_bytes_ = source.packet_bytes;
    packets_ = source.packets;
    header_bytes_ = source.header_bytes;
    exposure_ms_ = source.exposure_ms;
    timeout_ms_ = cam.pipetimeoutms;
    s.width = source.width;
    s.height = source.height;
    s.wire_bits = source.bits;
    s.read_bytes = uint64_t{packets_} * packet_bytes_;
    s.bits = cam.cambits == 8 ? 8 : 16;
    s.bins = {1, 1};
    s.demosaic = false;
    s.channels = cam.camchannels;
    s.region = source.region.value_or(
        image::Region{cam.roixstart + source.x, cam.roiystart + source.y, cam.roixsize, cam.roiysize});
    // The model's frame is delivered at its own depth: nothing here widens or narrows it.
    if (whole_bytes(s.bits) != whole_bytes(s.wire_bits)) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|%u-bit output of a %u-bit frame", tag_, s.bits,
                        s.wire_bits);
      return false;
    }
    const uint64_t image = uint64_t{s.width} * s.height * whole_bytes(s.wire_bits) / 8;
    if (header_bytes_ + image > s.read_bytes) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|a %llu-byte image is not in a %llu-byte frame", tag_,
                        static_cast<unsigned long long>(image), static_cast<unsigned long long>(s.read_bytes));
      return false;
    }
    return readout_fits(cam, s);
  }

  const OldCcdBodies& bodies_;
  const CcdProfile& profile_;
  const char* tag_;
  RawFrameSourceOf source_of_;
  uint32_t header_bytes_ = 0;
  uint32_t packet_bytes_ = 0;
  uint32_t packets_ = 0;
  uint32_t skip_ = 0;
  uint64_t exposure_ms_ = 0;
  uint32_t timeout_ms_ = 0;
  const Conversion* conversion_ = nullptr;
};

}  // namespace

int32_t OldCcdBodies::get_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                       uint32_t* channels, uint8_t* buffer, RawFrameSourceOf source) {
  if (profile_.frame_start_log != nullptr) OutputDebugPrintf(kLogLevel, "%s", profile_.frame_start_log);
  log_operation("GetSingleFrame", "START");
  CcdFrameSteps steps(*this, profile_, tag(), source);
  FrameDropCounter no_drops;
  const int32_t r =
      run_frame_pipeline(cam_, handle, no_drops, kCcdFramePipeline, {width, height, bpp, channels, buffer}, &steps);
  if (profile_.operation_logs)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|  GetSingleFrame   END   %d %d %d %d", tag(),
                      static_cast<int>(width ? *width : 0), static_cast<int>(height ? *height : 0),
                      static_cast<int>(bpp ? *bpp : 0), static_cast<int>(channels ? *channels : 0));
  return r;
}

}  // namespace zv::ccd
