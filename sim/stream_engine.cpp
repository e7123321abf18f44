/*
 * Produces the byte stream of a simulated camera's bulk pipe on demand: the reader pulls with
 * fill(), which hands out queued extra transfers between frames, begins a frame when one is due,
 * and otherwise carries on with the frame under way. begin_frame() copies the settings into
 * frame_, so a setter called in mid-frame changes only later frames. send_frame_bytes() then cuts
 * that frame into device transfers, and the write functions compute the bytes for any offset, so
 * no whole frame is ever held in memory. One mutex guards all the state, and data_ready() is
 * called only after it is released, because fill() takes the same mutex.
 */
#include "sim/stream_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "sim/pattern.h"

namespace zv::sim {
namespace {

// Image bytes left to send once the end block has taken its share. An image of 1000 bytes with a
// 16-byte end block laid over it sends 984, so both together are 1000 again. A block longer than
// the image leaves 0 instead of wrapping around.
uint64_t SentImageBytes(const FrameFormat& format, const Framing& framing) {
  const uint64_t image = format.image_bytes();
  if (!framing.end_block_over_image) return image;
  return image - std::min<uint64_t>(image, framing.end_block.size());
}

}  // namespace

StreamEngine::StreamEngine(FrameFormat format, Framing framing)
    : format_(format), framing_(std::move(framing)) {}

// Replaces the count of a run in progress, but lets a frame already under way finish. The first
// frame is due one interval from now, and frame numbers continue from the previous run.
void StreamEngine::start(uint64_t frames) {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    frames_left_ = frames;
    last_begin_us_ = platform::now_us();
  }
  data_ready();
}

// Clearing in_frame_ abandons the rest of the frame, which is then not counted in frames_sent_.
// Inserted transfers stay queued and are still handed out, as fill() looks at them before it looks
// at running_.
void StreamEngine::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  frames_left_ = 0;
  in_frame_ = false;
}

// begin_frame() lowers frames_left_ as a frame begins, so during the last frame of a run only
// in_frame_ tells that bytes are still to come.
bool StreamEngine::running() const {
  std::lock_guard lock(mutex_);
  return in_frame_ || (running_ && frames_left_ > 0);
}

void StreamEngine::set_format(const FrameFormat& format) {
  std::lock_guard lock(mutex_);
  format_ = format;
}

void StreamEngine::set_framing(const Framing& framing) {
  std::lock_guard lock(mutex_);
  framing_ = framing;
}

void StreamEngine::set_end_block(std::vector<uint8_t> end_block) {
  std::lock_guard lock(mutex_);
  framing_.end_block = std::move(end_block);
}

void StreamEngine::set_frame_interval_ms(double ms) {
  {
    std::lock_guard lock(mutex_);
    interval_ms_ = ms > 0 ? ms : 0;
  }
  data_ready();  // a read waiting out a longer interval looks again
}

// Needs no data_ready(): the due time only moves later, and a read that comes at the old time is
// given the new one by fill().
void StreamEngine::restart_exposure() {
  std::lock_guard lock(mutex_);
  last_begin_us_ = platform::now_us();
}

void StreamEngine::set_image_stamp(ImageStamp stamp) {
  std::lock_guard lock(mutex_);
  stamp_ = std::move(stamp);
}

void StreamEngine::set_image_writer(ImageWriterSource source) {
  std::lock_guard lock(mutex_);
  writer_source_ = std::move(source);
}

// Overwrites what is left of an earlier distortion; a count of 0 cancels it.
void StreamEngine::distort_next_frames(uint64_t frames, const FrameDistortion& distortion) {
  std::lock_guard lock(mutex_);
  distort_left_ = frames;
  distortion_ = distortion;
}

void StreamEngine::insert_transfer(std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    inserted_.push_back(std::move(bytes));
  }
  data_ready();
}

uint64_t StreamEngine::frames_sent() const {
  std::lock_guard lock(mutex_);
  return frames_sent_;
}

uint64_t StreamEngine::next_frame_number() const {
  std::lock_guard lock(mutex_);
  return next_number_;
}

PipeSource::Chunk StreamEngine::fill(uint8_t* dst, size_t max) {
  std::lock_guard lock(mutex_);
  // Inserted bytes wait for the end of the current frame, so they never split one. A small read
  // takes part of a transfer, and inserted_offset_ remembers where the next read continues.
  if (!in_frame_ && !inserted_.empty()) {
    const std::vector<uint8_t>& t = inserted_.front();
    const size_t n = std::min(max, t.size() - inserted_offset_);
    if (n > 0) std::memcpy(dst, t.data() + inserted_offset_, n);
    inserted_offset_ += n;
    if (inserted_offset_ == t.size()) {
      inserted_.pop_front();
      inserted_offset_ = 0;
    }
    return {true, n};
  }
  if (!in_frame_) {
    if (!running_ || frames_left_ == 0) return {};
    // A frame begins one interval after the last one began. A host reading within an interval of
    // that keeps the cadence; a later one gets its frame now and the cadence from there, never a
    // burst of the frames it missed.
    const auto now = platform::now_us();
    const auto interval_us = static_cast<int64_t>(interval_ms_ * 1000.0);
    const int64_t due = last_begin_us_ + interval_us;
    if (now < due) return {false, 0, due};
    // With an interval of 100 ms and the last begin at 0, a read at 130 ms records 100, so the
    // next frame is due at 200. A read at 250 ms is more than an interval late and records 250,
    // making the next due at 350. With interval 0 the begin is simply now.
    last_begin_us_ = now - due < interval_us ? due : now;
    begin_frame();
  }
  return {true, send_frame_bytes(dst, max)};
}

// Called under mutex_ with no frame under way. The order matters: the distortion may empty the end
// block, and the sizes below are computed from what remains.
void StreamEngine::begin_frame() {
  frame_ = Frame{};
  frame_.number = next_number_++;
  frame_.format = format_;
  frame_.framing = framing_;
  int64_t delta = 0;
  if (distort_left_ > 0) {
    --distort_left_;
    delta = distortion_.image_bytes_delta;
    if (distortion_.drop_end_block) frame_.framing.end_block.clear();
  }
  const uint64_t sent = SentImageBytes(format_, frame_.framing);
  // The delta is applied to the bytes actually sent and stops at zero: 1000 bytes with a delta of
  // -1500 send none, with +200 they send 1200.
  const uint64_t image = delta < 0 ? sent - std::min<uint64_t>(sent, static_cast<uint64_t>(-delta))
                                   : sent + static_cast<uint64_t>(delta);
  frame_.image_bytes = image;
  if (writer_source_) frame_.writer = writer_source_(frame_.number, frame_.format);
  if (stamp_) frame_.patches = stamp_(frame_.number, frame_.format);
  const uint64_t pad_to = framing_.pad_to;
  // Rounds the image alone up, without the header: 1000 bytes with pad_to 512 become 1024.
  const uint64_t padded = pad_to ? (image + pad_to - 1) / pad_to * pad_to : image;
  frame_.body_size = frame_.framing.header.size() + padded +
                     (frame_.framing.end_block_alone ? 0 : frame_.framing.end_block.size());
  in_frame_ = true;
  // An endless run keeps its marker value; counting it down would turn it into a finite run.
  if (frames_left_ != kEndless) --frames_left_;
}

// Returns bytes of a single device transfer at most, even if dst has room for more. A body of
// 0x80000 + 1000 bytes at the default transfer size goes out as 0x80000 bytes and then 1000. A
// transfer_size of 0 sends the body as one transfer.
size_t StreamEngine::send_frame_bytes(uint8_t* dst, size_t max) {
  Frame& f = frame_;
  const std::vector<uint8_t>& end = f.framing.end_block;
  size_t n = 0;
  if (!f.in_end_block) {
    if (f.chunk_left == 0) {
      const uint64_t size = f.framing.transfer_size ? f.framing.transfer_size : f.body_size;
      f.chunk_left = std::min(size, f.body_size - f.offset);
    }
    n = static_cast<size_t>(std::min<uint64_t>(max, f.chunk_left));
    write_body(f, f.offset, dst, n);
    f.offset += n;
    f.chunk_left -= n;
    if (f.offset < f.body_size || f.chunk_left > 0) return n;
    if (f.framing.end_block_alone && !end.empty()) {
      f.in_end_block = true;
      f.chunk_left = end.size();
      // Return here even with room left in dst: the end block has to start a transfer of its own.
      return n;
    }
  } else {
    n = static_cast<size_t>(std::min<uint64_t>(max, f.chunk_left));
    std::memcpy(dst, end.data() + (end.size() - f.chunk_left), n);
    f.chunk_left -= n;
    if (f.chunk_left > 0) return n;
  }
  in_frame_ = false;
  ++frames_sent_;
  return n;
}

// Splits the run [offset, offset + n) among header, image, zero padding and end block, since one
// read may span several. With a 16-byte header, 1000 image bytes padded to 1024 and an 8-byte end
// block, the image ends at 1016, the zeros at 1040 and the body at 1048.
void StreamEngine::write_body(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const {
  const std::vector<uint8_t>& header = f.framing.header;
  const std::vector<uint8_t>& end = f.framing.end_block;
  const uint64_t image_start = header.size();
  const uint64_t image_end = image_start + f.image_bytes;
  const uint64_t end_start = f.body_size - (f.framing.end_block_alone ? 0 : end.size());
  while (n > 0) {
    size_t k = 0;
    if (offset < image_start) {
      k = static_cast<size_t>(std::min<uint64_t>(n, image_start - offset));
      std::memcpy(dst, header.data() + offset, k);
    } else if (offset < image_end) {
      k = static_cast<size_t>(std::min<uint64_t>(n, image_end - offset));
      write_image(f, offset - image_start, dst, k);
    } else if (offset < end_start) {
      k = static_cast<size_t>(std::min<uint64_t>(n, end_start - offset));
      std::memset(dst, 0, k);
    } else {
      k = static_cast<size_t>(std::min<uint64_t>(n, f.body_size - offset));
      std::memcpy(dst, end.data() + (offset - end_start), k);
    }
    dst += k;
    offset += k;
    n -= k;
  }
}

void StreamEngine::write_image(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const {
  // A frame sent longer than its image (a fault) ends in zeros.
  const uint64_t image = f.format.image_bytes();
  const size_t pattern = static_cast<size_t>(offset < image ? std::min<uint64_t>(n, image - offset) : 0);
  if (f.writer)
    f.writer(offset, dst, pattern);
  else
    write_pattern(f, offset, dst, pattern);
  std::memset(dst + pattern, 0, n - pattern);
  // Patches go on last, so they cover pattern and writer alike, and a later patch wins over an
  // earlier one. Only the overlap with this run is copied: for 8 bytes at offset 100 and a run
  // starting at 104, bytes 4 to 7 of the patch land at dst.
  for (const ImagePatch& p : f.patches) {
    const uint64_t from = std::max(offset, p.offset);
    const uint64_t to = std::min(offset + n, p.offset + p.bytes.size());
    if (from < to) std::memcpy(dst + (from - offset), p.bytes.data() + (from - p.offset), to - from);
  }
}

void StreamEngine::write_pattern(const Frame& f, uint64_t offset, uint8_t* dst, size_t n) const {
  // Along a row the pattern repeats every 256 pixels, so one period is built per row visited
  // and copied: the stream costs about a memcpy per byte, even in unoptimised builds.
  const unsigned bpp = f.format.bytes_per_pixel == 2 ? 2 : 1;
  const uint64_t row_bytes = uint64_t{f.format.width} * bpp;
  const size_t period_bytes = 256 * bpp;
  uint8_t period[512];
  uint64_t period_row = UINT64_MAX;
  // A width of 0 makes row_bytes 0, but the image is then empty and n is 0, so the divisions below
  // are not reached.
  while (n > 0) {
    const uint64_t y = offset / row_bytes;
    const uint64_t in_row = offset % row_bytes;
    if (y != period_row) {
      const auto sy = static_cast<uint32_t>(f.format.origin_y + y);
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t sx = f.format.origin_x + x;
        if (bpp == 1) {
          period[x] = pattern8(sx, sy, f.number);
          continue;
        }
        uint16_t v = pattern16(sx, sy, f.number);
        // For a pattern value of 0xABCD, Word14 sends the word 0x2AF3, while Split12 sends the
        // bytes 0xAB and 0x0C whatever big_endian says.
        if (f.format.layout == SampleLayout::Word14) v >>= 2;
        if (f.format.layout == SampleLayout::Split12) {
          const uint16_t v12 = v >> 4;
          period[2 * x] = static_cast<uint8_t>(v12 >> 4);
          period[2 * x + 1] = static_cast<uint8_t>(v12 & 0x0F);
          continue;
        }
        const auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v & 0xFF);
        period[2 * x] = f.format.big_endian ? hi : lo;
        period[2 * x + 1] = f.format.big_endian ? lo : hi;
      }
      period_row = y;
    }
    const size_t at = static_cast<size_t>(in_row % period_bytes);
    // A copy stops at the end of the run, the row or the period, whichever is first: a row of 600
    // one-byte pixels takes 256, 256 and 88. Offsets count bytes, so a run may start in the middle
    // of a 2-byte sample.
    const size_t k = static_cast<size_t>(std::min<uint64_t>({n, row_bytes - in_row, period_bytes - at}));
    std::memcpy(dst, period + at, k);
    dst += k;
    offset += k;
    n -= k;
  }
}

}  // namespace zv::sim
