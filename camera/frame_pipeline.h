// The frame pipeline of every camera family: one call turns the camera's next raw frame into the
// caller's image. One frame at a time per camera (the camera's frame-read lock). Under the settings
// lock, held only for this: region check, drop count from the change flags, pending settings
// (UpdateParameters while live), the snapshot of the frame's settings and the four outputs taken
// from it. Then, with the lock released: read (the wait for the frame), length check, drop after a
// change, the family's conversion, GPS rows kept, byte order and 16-to-8 fused with the region cut,
// focus measure, lookup table, demosaic (with white balance) or binning, 8-to-16 widening or 16-to-8
// narrowing of the result, GPS rows put back. A family's reduced paths leave steps out through the options.
// A stream frame that no step before the cut reads is cut where it lies in the port's queue, which
// holds its slot until then: only the region's bytes are read.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "camera/told_record.h"
#include "image/frame_view.h"

class ZORBASE;

namespace zv {

// How 16-bit words of a deeper-than-8-bit frame arrive. Swapped: most significant byte first,
// whatever the depth. Packed: 12- and 14-bit samples as [high bits, low bits] (the USB2 sensors),
// which become left-aligned little-endian values; 16-bit words are swapped. Host: already in the
// host's order (a family's conversion step put them so).
enum class StreamByteOrder : uint8_t { Swapped, Packed, Host };

// The settings one frame is read and delivered with, taken once under the camera's settings lock:
// a setter on another thread changes the next frame, never this one.
struct FrameSettings {
  // The raw frame as the read and conversion steps leave it.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t wire_bits = 8;   // the depth on the wire (12 and 14 travel in 16-bit words)
  uint64_t read_bytes = 0;  // what the read step must deliver
  // The delivered image.
  uint32_t bits = 8;  // the depth reported
  image::Region region{};
  image::Bins bins{1, 1};
  bool demosaic = false;
  uint32_t bayer = 0;
  uint32_t channels = 1;
  bool gps = false;
  bool row_noise = false;
  double gain = 0.0;
  bool lut = false;  // brightness, contrast or gamma away from neutral
  bool widen_to_16 = false;
  double exposure_us = 0.0;
  // Non-zero: the region is resized to this size (in place of the bins) before delivery.
  uint32_t resize_width = 0, resize_height = 0;
};

// Frames dropped after a parameter change: skipframes is copied into badframenum when a change
// flag is up; readnum counts the frames read since the last delivered one.
// Set by the exposure and mode operations on the application's threads while a frame read (a
// callback worker's) takes them: atomics.
struct FrameDropCounter {
  std::atomic<uint8_t> skipframes{1};
  std::atomic<uint8_t> readnum{0};
};

// The steps where a family reads or converts differently from the stream cameras (a readout in
// packets, a conversion by bin mode, settings of its own). Called with the camera's frame-read lock
// held; an object per frame read may keep what take_settings found for the later steps.
class FrameSteps {
 public:
  // Under the settings lock, after the stream defaults were taken: the family's own settings and
  // drop count. False: no frame (the family logs why).
  virtual bool take_settings(const ZORBASE& camera, FrameSettings& settings, FrameDropCounter& drop);
  // The raw frame into `raw` (settings.read_bytes long); its byte count or -1. By default the next
  // frame of the stream port.
  virtual int32_t read(ZORBASE& camera, uint64_t handle, const FrameSettings& settings, std::span<uint8_t> raw);
  // The read bytes into the width x height frame of the settings, in place; false: no frame.
  virtual bool convert(const FrameSettings& settings, std::span<uint8_t> raw);
  // The region as cut, at the transfer depth, before anything else reads it (a repair in place).
  virtual void repair_region(const FrameSettings& settings, const image::FrameView& region);

 protected:
  ~FrameSteps() = default;
};

// A family's hooks on the raw frame, and its own read of it (its byte count or -1).
using RawFrameHook = void (*)(ZORBASE& camera, const FrameSettings& settings, std::span<uint8_t> raw);
using RawFrameRead = int32_t (*)(ZORBASE& camera, uint64_t handle, const FrameSettings& settings,
                                 std::span<uint8_t> raw);

struct FramePipelineOptions {
  bool count_drops = true;         // badframenum from the change flags
  bool drop_after_change = true;   // drop the frames badframenum asks for, counted in readnum
  bool log_dropped = true;         // "SKIP one frame"
  bool reduce_to_8 = true;         // 8-bit output of a deeper stream keeps the high bytes
  bool gps = true;                 // keep the GPS rows through the pipeline when gpson
  bool gps_decode = true;          // and log their header
  bool focus = true;               // the focus measure when isfocus (8-bit frames only)
  bool auto_white_balance = true;  // one step per frame while isawb and awbcount
  bool auto_exposure = false;      // one step per 8-bit frame while isaec
  bool pause_on_every_mismatch = false;  // 1 ms after a wrong length, whatever the exposure
  bool pause_after_mismatch = true;      // the pause after a wrong length is taken at all
  bool lut = true;                       // brightness, contrast and gamma when set
  bool update_parameters = true;         // UpdateParameters before the read while live
  bool demosaic = true;                  // the colour image when debayeronoff
  // Live frames: when the camera was told anything new, or the output a frame is cut to changed,
  // since the stream's frames were last dropped (the camera's ToldRecord), what the running stream
  // reader holds from before is dropped, so the frame read is one the camera began after the
  // change. A setter that asks again for what the camera runs with drops nothing.
  bool follow_output = true;
  StreamByteOrder byte_order = StreamByteOrder::Swapped;
  bool row_noise = false;  // removeRowNoise on 8-bit frames when dechiprownoise
  // Each 8-bit sample delivered becomes the high byte of a 16-bit one (every channel), and the
  // frame is reported at 16 bits, when the family's settings ask (widen_to_16 of the snapshot).
  bool widen_to_16 = false;
  // The mirror: an 8-bit image asked of a deeper transfer is processed at the transfer depth
  // (region, demosaic or binning) and only the high bytes of the result, width x height x channels,
  // reach the caller's buffer, which is sized for the 8-bit image.
  bool narrow_to_8 = false;
  // Runs under the settings lock before the snapshot (after UpdateParameters). Static data of a family.
  void (*before_read)(ZORBASE& camera, uint64_t handle) = nullptr;
  // Runs on the raw frame after the read, before its length is checked. Static data of a family.
  RawFrameHook before_length_check = nullptr;
  // Runs on a raw frame of the right length that is to be delivered, before the GPS rows and the
  // byte order (a camera's channel re-alignment). Static data of a family.
  RawFrameHook after_length_check = nullptr;
  // Reads the raw frame into `raw`; its byte count or -1. Null: the next frame of the stream
  // port. Static data of a family (a frame held in the camera's memory).
  RawFrameRead read = nullptr;
};

// Bits a sample takes on the wire: the depth rounded up to whole bytes (12 travels as 16). The
// image operations work at this storage depth too; the reported depth stays as it is.
constexpr uint32_t whole_bytes(uint32_t bits) { return (bits + 7) / 8 * 8; }

inline constexpr FramePipelineOptions kLiveFramePipeline{};
inline constexpr FramePipelineOptions kSingleFramePipeline{
    .drop_after_change = false, .log_dropped = false, .reduce_to_8 = false, .gps = false, .gps_decode = false,
    .focus = false, .auto_white_balance = false, .auto_exposure = false, .pause_on_every_mismatch = true,
    .follow_output = false};

// A single frame the family reads out of the camera's memory itself: no lookup table.
constexpr FramePipelineOptions memory_single_frame(RawFrameRead read, bool pause_on_every_mismatch,
                                                   RawFrameHook after_length_check = nullptr) {
  FramePipelineOptions options = kSingleFramePipeline;
  options.lut = false;
  options.pause_on_every_mismatch = pause_on_every_mismatch;
  options.after_length_check = after_length_check;
  options.read = read;
  return options;
}

// A family's live and single frame paths, as constant data of the family.
struct FramePipelines {
  FramePipelineOptions live = kLiveFramePipeline;
  FramePipelineOptions single = kSingleFramePipeline;
};
inline constexpr FramePipelines kStreamFramePipelines{};

// The caller's outputs of GetLiveFrame and GetSingleFrame.
struct FrameOutputs {
  uint32_t* width = nullptr;
  uint32_t* height = nullptr;
  uint32_t* bpp = nullptr;
  uint32_t* channels = nullptr;
  uint8_t* buffer = nullptr;  // holds GetChipMemoryLength bytes (the API's contract)
};

// 0 with a frame in the buffer; ZORVEX_ERROR for no frame; a positive byte count for a frame
// read and dropped after a change. `steps`: the family's own read and conversion, if any.
int32_t run_frame_pipeline(ZORBASE& camera, uint64_t handle, FrameDropCounter& drop,
                           const FramePipelineOptions& options, const FrameOutputs& out, FrameSteps* steps = nullptr);

}  // namespace zv
