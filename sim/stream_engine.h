// A bulk-in stream of frames, as a camera sends it: each frame is its header bytes, the image
// (the test pattern of pattern.h), zero padding and the end block, cut into device transfers
// of a set size and sent strictly in order. Some cameras send the end block in place of the
// image's last bytes instead of after them. Camera models start and stop it from their request
// handlers; tests feed it directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "sim/pipe_source.h"

namespace zv::sim {

// How a 2-byte sample travels.
enum class SampleLayout : uint8_t {
  Word16,   // the 16-bit pattern value, in the byte order of `big_endian`
  Split12,  // a 12-bit sample v = pattern16 >> 4 as [v >> 4, v & 0x0F]
  Word14,   // a 14-bit sample v = pattern16 >> 2, right-aligned in a 16-bit word of `big_endian` order
};

struct FrameFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bytes_per_pixel = 1;  // 1: pattern8; 2: pattern16
  bool big_endian = false;      // byte order of 16-bit pixels on the wire
  // The sensor position of the frame's first pixel: the pattern of pixel (x, y) is that of
  // (origin_x + x, origin_y + y), so a window shows which part of the sensor it was cut from.
  uint32_t origin_x = 0;
  uint32_t origin_y = 0;
  SampleLayout layout = SampleLayout::Word16;
  uint64_t image_bytes() const { return uint64_t{width} * height * bytes_per_pixel; }
};

struct Framing {
  std::vector<uint8_t> header;     // before the image
  uint32_t pad_to = 0;             // the image is padded with zeros to a multiple of this (0: none)
  std::vector<uint8_t> end_block;  // after the image: the end marker and what follows it
  bool end_block_alone = false;    // the end block travels in a device transfer of its own
  uint32_t transfer_size = 0x80000;
  bool end_block_over_image = false;  // the end block takes the place of the image's last bytes
};

// Bytes a camera writes over its image (a frame counter, GPS rows), at an offset into the image.
struct ImagePatch {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};
// The patches of one frame, asked once as the frame begins, with the frame's number and format.
using ImageStamp = std::function<std::vector<ImagePatch>(uint64_t frame_number, const FrameFormat& format)>;
// Writes `length` bytes of one frame's image from `offset` on, in order of the offsets: a camera
// that lays its image out its own way makes it a run at a time, never a whole frame at once.
using ImageWriter = std::function<void(uint64_t offset, uint8_t* dst, size_t length)>;
// The writer of one frame's image, asked once as the frame begins, in place of the test pattern.
using ImageWriterSource = std::function<ImageWriter(uint64_t frame_number, const FrameFormat& format)>;

// A fault of the frames to come: a wrong length, or no end block.
struct FrameDistortion {
  int64_t image_bytes_delta = 0;  // image bytes sent more (cut, or zeros added)
  bool drop_end_block = false;
};

class StreamEngine : public PipeSource {
 public:
  static constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();

  StreamEngine(FrameFormat format, Framing framing);

  // Sends `frames` frames (then stops by itself), one every frame interval.
  void start(uint64_t frames = kEndless);
  // Stops at once; the frame being sent is cut off.
  void stop();
  bool running() const;

  // These apply from the next frame on.
  void set_format(const FrameFormat& format);
  void set_framing(const Framing& framing);
  void set_end_block(std::vector<uint8_t> end_block);  // e.g. a new temperature byte
  void set_frame_interval_ms(double ms);                // 0: as fast as the host reads
  // The sensor begins the exposure under way again now (a camera that starts it afresh when its
  // exposure changes): the next frame begins one interval from now.
  void restart_exposure();

  // Called as each frame begins, under the engine's lock: it must not call back into the engine.
  void set_image_stamp(ImageStamp stamp);
  // Called as each frame begins, under the engine's lock, and its writer under it as the image is
  // sent: neither may call back into the engine. The stamp's patches still go over the image.
  void set_image_writer(ImageWriterSource source);
  // The next `frames` frames to begin are sent distorted.
  void distort_next_frames(uint64_t frames, const FrameDistortion& distortion);

  // A device transfer of these bytes, sent before the next frame (garbage, an extra transfer).
  void insert_transfer(std::vector<uint8_t> bytes);

  uint64_t frames_sent() const;        // frames whose last byte has been read
  uint64_t next_frame_number() const;  // the pattern's n of the next frame to start

  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  struct Frame {
    uint64_t number = 0;
    FrameFormat format;
    Framing framing;
    uint64_t image_bytes = 0;  // of the image, as sent
    uint64_t body_size = 0;    // header, image, padding and (unless alone) the end block
    uint64_t offset = 0;     // bytes of the body sent
    uint64_t chunk_left = 0;
    bool in_end_block = false;  // sending the separate end-block transfer
    std::vector<ImagePatch> patches;
    ImageWriter writer;  // the image, where the camera writes its own
  };
  void begin_frame();
  size_t send_frame_bytes(uint8_t* dst, size_t max);
  void write_body(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const;
  void write_image(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const;
  void write_pattern(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const;

  mutable std::mutex mutex_;
  FrameFormat format_;
  Framing framing_;
  double interval_ms_ = 0;
  bool running_ = false;
  uint64_t frames_left_ = 0;
  // When the last frame began (the run's start before its first): the next is due one interval,
  // as the interval is now, after it.
  int64_t last_begin_us_ = 0;
  uint64_t next_number_ = 0;
  uint64_t frames_sent_ = 0;
  bool in_frame_ = false;
  Frame frame_;
  ImageStamp stamp_;
  ImageWriterSource writer_source_;
  uint64_t distort_left_ = 0;
  FrameDistortion distortion_;
  std::deque<std::vector<uint8_t>> inserted_;
  size_t inserted_offset_ = 0;
};

}  // namespace zv::sim
