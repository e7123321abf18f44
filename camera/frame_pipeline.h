// The frame pipeline of the stream cameras: one call turns the next raw frame of the camera's
// stream port into the caller's image. In order: region check, the four outputs, drop count from
// the change flags, pending settings (UpdateParameters while live), clear and read, length
// check, drop after a change, GPS rows kept, byte swap, 16-to-8, region of interest, focus
// measure, lookup table, demosaic (with white balance) or binning or copy, GPS rows put back.
// A family's reduced paths leave steps out through the options.
#pragma once

#include <cstdint>
#include <span>

class ZORBASE;

namespace zv {

struct FramePipelineOptions {
  bool drop_after_change = true;   // drop the frames badframenum asks for, counted in readnum
  bool log_dropped = true;         // "SKIP one frame"
  bool reduce_to_8 = true;         // 8-bit output of a deeper stream keeps the high bytes
  bool gps = true;                 // keep the GPS rows through the pipeline when gpson
  bool gps_decode = true;          // and log their header
  bool focus = true;               // the focus measure when isfocus (8-bit frames only)
  bool auto_white_balance = true;  // one step per frame while isawb and awbcount
  bool auto_exposure = false;      // one step per 8-bit frame while isaec
  bool pause_on_every_mismatch = false;  // 1 ms after a wrong length, whatever the exposure
  bool lut = true;                       // brightness, contrast and gamma when set
  // Runs on the raw frame after the read, before its length is checked. Static data of a family.
  void (*before_length_check)(ZORBASE& camera, std::span<uint8_t> raw) = nullptr;
  // Runs on a raw frame of the right length that is to be delivered, before the GPS rows and the
  // byte order (a camera's channel re-alignment). Static data of a family.
  void (*after_length_check)(ZORBASE& camera, std::span<uint8_t> raw) = nullptr;
  // Reads the raw frame into `raw` (the cleared frame); its byte count or -1. Null: the next
  // frame of the stream port. Static data of a family (a frame held in the camera's memory).
  int32_t (*read)(ZORBASE& camera, uint64_t handle, std::span<uint8_t> raw) = nullptr;
};

// Bits a sample takes on the wire: the depth rounded up to whole bytes (12 travels as 16). The
// image operations work at this storage depth too; the reported depth stays as it is.
constexpr uint32_t whole_bytes(uint32_t bits) { return (bits + 7) / 8 * 8; }

inline constexpr FramePipelineOptions kLiveFramePipeline{};
inline constexpr FramePipelineOptions kSingleFramePipeline{
    .drop_after_change = false, .log_dropped = false, .reduce_to_8 = false, .gps = false, .gps_decode = false,
    .focus = false, .auto_white_balance = false, .auto_exposure = false, .pause_on_every_mismatch = true};

// Frames dropped after a parameter change: skipframes is copied into badframenum when a change
// flag is up; readnum counts the frames read since the last delivered one.
struct FrameDropCounter {
  uint8_t skipframes = 1;
  uint8_t readnum = 0;
};

// The caller's outputs of GetLiveFrame and GetSingleFrame.
struct FrameOutputs {
  uint32_t* width = nullptr;
  uint32_t* height = nullptr;
  uint32_t* bpp = nullptr;
  uint32_t* channels = nullptr;
  uint8_t* buffer = nullptr;  // holds GetChipMemoryLength bytes (the API's contract)
};

// 0 with a frame in the buffer; ZORVEX_ERROR for no frame; a positive byte count for a frame
// read and dropped after a change.
int32_t run_frame_pipeline(ZORBASE& camera, uint64_t handle, FrameDropCounter& drop,
                           const FramePipelineOptions& options, const FrameOutputs& out);

}  // namespace zv
