// The old CCD family's frame read: the packets of the readout, the conversion of the bin mode, the
// crop and the copy to the caller, 16 bits or reduced to 8.
#include <algorithm>
#include <cstring>
#include <limits>

#include "camera/zorbase.h"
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

int32_t OldCcdBodies::get_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                       uint32_t* channels, uint8_t* buffer) {
  if (profile_.frame_start_log != nullptr) OutputDebugPrintf(kLogLevel, "%s", profile_.frame_start_log);
  *width = cam_.roixsize;
  *height = cam_.roiysize;
  *channels = cam_.camchannels;
  *bpp = cam_.cambits == 8 ? 8 : 16;
  if (profile_.logs_frame_shape)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|pW pH pBpp pChannels %d %d %d %d", tag(),
                      static_cast<int>(*width), static_cast<int>(*height), static_cast<int>(*bpp),
                      static_cast<int>(*channels));
  return read_frame(handle, bpp, buffer);
}

int32_t OldCcdBodies::read_frame(uint64_t handle, uint32_t* bpp, uint8_t* buffer) {
  cam_.readp = 0;
  ReadoutMark mark(cam_, profile_.marks_readout);
  const uint64_t readout_bytes = uint64_t{cam_.totalp} * cam_.psize;
  // Without a readout geometry there is nothing to read, and a stale buffer is no frame.
  if (cam_.totalp == 0 || cam_.rawbuffer == nullptr || cam_.roibuffer == nullptr || buffer == nullptr ||
      readout_bytes > cam_.imagebufferbytes) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|no readout to read: %u packets of %u bytes", tag(),
                      cam_.totalp, cam_.psize);
    return -1;
  }
  // The camera sends its first packet once the exposure is over.
  const uint64_t first_limit = uint64_t{cam_.ccdreg.ExpTime} + cam_.pipetimeoutms;
  const auto first_ms = static_cast<uint32_t>(std::min<uint64_t>(first_limit, std::numeric_limits<uint32_t>::max()));
  if (cam_.readUSB2B(handle, cam_.rawbuffer, cam_.psize, cam_.totalp, &cam_.readp, cam_.pipetimeoutms, first_ms) != 0)
    return -1;
  mark.clear();

  const image::FrameView raw{.data = cam_.rawbuffer,
                             .bytes = static_cast<size_t>(readout_bytes),
                             .width = cam_.camx,
                             .height = cam_.camy,
                             .bits = 16};
  if (const Conversion* c = conversion(); c != nullptr && !convert_readout(*c, raw, cam_.ccdreg.ExtraPixels)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|the readout did not convert", tag());
    return -1;
  }
  const image::Region region{cam_.roixstart, cam_.roiystart, cam_.roixsize, cam_.roiysize};
  if (profile_.logs_frame_shape)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|roi %u %u %u %u", tag(), region.x, region.y, region.width,
                      region.height);
  if (ZORBASE::ZORVEXImageROI(raw, region, {cam_.roibuffer, cam_.imagebufferbytes}) != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|the region does not fit the image", tag());
    return -1;
  }
  const size_t pixels = size_t{region.width} * region.height;
  if (*bpp == 8) {
    // Reduced where the 16-bit samples are, so the caller's buffer receives only its 8-bit frame.
    ImgProcess_RAW16_TO_RAW8(cam_.roibuffer, cam_.imagebufferbytes, region.width, region.height);
    std::memcpy(buffer, cam_.roibuffer, pixels);
  } else {
    std::memcpy(buffer, cam_.roibuffer, pixels * 2);
  }
  return 0;
}

}  // namespace zv::ccd
