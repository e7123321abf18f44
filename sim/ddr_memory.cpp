/*
 * Simulates the FIFO without storing its bytes: positions counted from the capture's first byte
 * mark where the lead, the frames and the closing zeros end. A capture takes a copy of the layout
 * and sets those positions, elapsed time decides how many bytes have arrived, and reads generate
 * the bytes at the read position on demand. mutex_ guards these positions, and the methods ending
 * in _locked need it held by their caller.
 */
#include "sim/ddr_memory.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {
namespace {

constexpr uint8_t kImageHead[4] = {0xEE, 0x11, 0xDD, 0x22};
constexpr uint8_t kLevelRequest = 0xBC;
constexpr uint32_t kRawPerUnit = 64;  // the 4-byte form counts in 32-byte steps of a 2048 unit

// Where a head placed at or after `at` starts so that it ends a big packet.
uint64_t head_ending_packet(uint64_t at) {
  // With packets of 81920 bytes, at = 0 to 81916 gives 81916, and 81917 gives 163836, the end of
  // the next packet less the 4 head bytes.
  const uint64_t p = DdrMemory::kPacketBytes;
  return (at + 4 + p - 1) / p * p - 4;
}

}  // namespace

DdrMemory::DdrMemory(DdrLayout layout)
    : layout_(layout), capture_layout_(layout), frames_(FrameFormat{}, Framing{}) {}

void DdrMemory::install_level(SimDevice& device) {
  // The handler keeps a bare pointer to this object, which must therefore outlive its use by the
  // device.
  device.on_request(kLevelRequest, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (!s.is_in()) return ControlAnswer::stall();
    const uint32_t level = level_units();
    const DdrLevelForm form = layout().level_form;
    // The answer claims the whole of data, so bytes beyond the level's own 3 or 4 must read as
    // zeros.
    std::fill(data.begin(), data.end(), 0);
    if (form != DdrLevelForm::ByLength) {
      const size_t bytes = std::min<size_t>(data.size(), form == DdrLevelForm::Le32 ? 4 : 3);
      for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(level >> (8 * i));
    } else if (data.size() == 3) {
      // Both 4-byte readings (raw, or units x 64 read as units) take the same answer.
      data[0] = static_cast<uint8_t>(level >> 16);
      data[1] = static_cast<uint8_t>(level >> 8);
      data[2] = static_cast<uint8_t>(level);
    } else {
      // A level of 3 becomes 192, sent as C0 00 00 00; the product wraps from level 2^26 on.
      const uint32_t raw = level * kRawPerUnit;
      for (size_t i = 0; i < std::min<size_t>(data.size(), 4); ++i) data[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    return ControlAnswer::ok(data.size());
  });
}

// Level readings take unit, fixed_level, the extra units, the step and the form from layout_, so
// those change at once; the bytes of a capture under way follow capture_layout_.
void DdrMemory::set_layout(const DdrLayout& layout) {
  std::lock_guard lock(mutex_);
  layout_ = layout;
}

DdrLayout DdrMemory::layout() const {
  std::lock_guard lock(mutex_);
  return layout_;
}

bool DdrMemory::capture_stays_empty_locked() {
  // Set to 3, the counter swallows two captures and lets the third fill; set to 1, the very next
  // one fills. At 0 it is not decremented.
  return captures_to_refill_ > 0 && --captures_to_refill_ > 0;
}

void DdrMemory::capture(const FrameFormat& format, uint32_t frames, int64_t exposure_us) {
  {
    std::lock_guard lock(mutex_);
    if (capture_stays_empty_locked()) return;
    capture_layout_ = layout_;
    // Added to the capture's own copy, so exposures do not pile up in layout_ from one capture to
    // the next.
    capture_layout_.frames_after_us += std::max<int64_t>(0, exposure_us);
    const DdrLayout& l = capture_layout_;
    const bool aligned = l.head && l.head_ends_packet;
    lone_head_ = l.head && !l.head_every_frame;
    Framing framing;
    framing.transfer_size = 0;
    // The engine writes the heads only when each frame has one right before it; a lone head
    // belongs to the lead, and aligned heads are placed through heads_.
    if (l.head && l.head_every_frame && !aligned) framing.header.assign(kImageHead, kImageHead + 4);
    frames_.stop();
    frames_.set_format(format);
    frames_.set_framing(framing);
    frames_.start(frames);
    // produce_locked() looks at heads_ first, then writer_, then the engine, so leftovers of an
    // earlier capture would hide this one's frames.
    writer_ = nullptr;
    heads_.clear();
    if (aligned && lone_head_) {
      begin_locked(head_ending_packet(l.lead_bytes) + 4, uint64_t{frames} * format.image_bytes());
    } else if (aligned) {
      aligned_image_ = format.image_bytes();
      // With no lead and 100000-byte images, the first head starts at 81916 and its image ends at
      // 181920; the second head then starts at 245756, behind zeros.
      uint64_t at = l.lead_bytes;
      for (uint32_t i = 0; i < frames; ++i) {
        heads_.push_back(head_ending_packet(at));
        at = heads_.back() + 4 + aligned_image_;
      }
      begin_locked(l.lead_bytes, at - l.lead_bytes);
    } else {
      begin_locked(l.lead_bytes + (lone_head_ ? 4 : 0),
                   uint64_t{frames} * (framing.header.size() + format.image_bytes()));
    }
  }
  // Called after the lock is released, because a reader woken here may enter fill(), which takes
  // the same non-recursive mutex.
  data_ready();
}

void DdrMemory::capture_frame(uint64_t frame_bytes, FrameWriter writer) {
  {
    std::lock_guard lock(mutex_);
    if (capture_stays_empty_locked()) return;
    capture_layout_ = layout_;
    // There is just one frame, so head_every_frame makes no difference: a head, if wanted, ends
    // the lead.
    lone_head_ = capture_layout_.head;
    frames_.stop();
    writer_ = std::move(writer);
    heads_.clear();
    const uint64_t lead = capture_layout_.lead_bytes;
    begin_locked(lone_head_ && capture_layout_.head_ends_packet ? head_ending_packet(lead) + 4
                                                                 : lead + (lone_head_ ? 4 : 0),
                 frame_bytes);
  }
  data_ready();
}

void DdrMemory::begin_locked(uint64_t lead, uint64_t frame_bytes) {
  lead_ = lead;
  frame_bytes_ = frame_bytes;
  // The unreported bytes come last, so level_units() can leave them out by trimming the end.
  total_ = lead_ + frame_bytes_ + capture_layout_.trailing_bytes + capture_layout_.unreported_bytes;
  read_ = 0;
  start_us_ = platform::now_us();
  filling_ = true;
}

void DdrMemory::stop_filling() {
  std::lock_guard lock(mutex_);
  if (!filling_) return;
  // Must be worked out before filling_ is cleared, since filled_locked() then returns frozen_
  // itself.
  frozen_ = filled_locked(platform::now_us());
  filling_ = false;
}

void DdrMemory::clear() {
  std::lock_guard lock(mutex_);
  frames_.stop();
  writer_ = nullptr;
  heads_.clear();
  filling_ = false;
  // The level reading count and the captures still to be swallowed survive a clear.
  frozen_ = total_ = read_ = lead_ = frame_bytes_ = 0;
}

void DdrMemory::drop_held() {
  std::lock_guard lock(mutex_);
  const int64_t now = platform::now_us();
  if (filling_ && capture_layout_.fill_bytes_per_ms <= 0) {
    // The exposure begins once the part under way is out: the frames come their exposure after
    // this reset, however late the reset comes.
    start_us_ = now;
    read_ = lead_;
    return;
  }
  const uint64_t filled = filled_locked(now);
  // Only the engine needs stopping, as it produces bytes strictly in sequence; a writer is told
  // its offset and stays in step.
  if (filled > lead_) frames_.stop();  // dropped frames: what is left of them reads as zeros
  read_ = filled;
}

uint64_t DdrMemory::filled_locked(int64_t now_us) const {
  if (!filling_) return frozen_;
  // Before the exposure has passed only the lead bytes are there.
  const uint64_t ready = now_us - start_us_ < capture_layout_.frames_after_us ? lead_ : total_;
  const double rate = capture_layout_.fill_bytes_per_ms;
  if (rate <= 0) return ready;
  // The rate runs from the start, not from the end of the exposure: at 2000 bytes per ms, 1500 us
  // give 3000 bytes, held down to the lead while the exposure lasts.
  const double filled = rate * static_cast<double>(now_us - start_us_) / 1000.0;
  return std::min<uint64_t>(ready, static_cast<uint64_t>(std::max(0.0, filled)));
}

uint64_t DdrMemory::bytes_held() {
  std::lock_guard lock(mutex_);
  return filled_locked(platform::now_us()) - read_;
}

uint32_t DdrMemory::level_units() {
  std::lock_guard lock(mutex_);
  if (layout_.fixed_level) return *layout_.fixed_level;
  // What is held beyond the counted bytes never shows in the level.
  const uint64_t counted_end = total_ - std::min(total_, capture_layout_.unreported_bytes);
  const uint64_t counted = std::min(filled_locked(platform::now_us()), counted_end);
  // A host reading on into the unreported bytes passes counted_end; the level is then 0 units, not
  // a wrapped number.
  const uint64_t held = counted > read_ ? counted - read_ : 0;
  const uint32_t drift = layout_.level_step_per_read * level_reads_++;
  // Only whole units show: 5000 bytes held at 2048 a unit read as 2.
  return static_cast<uint32_t>(held / std::max<uint32_t>(1, layout_.unit)) + layout_.extra_level_units + drift;
}

uint64_t DdrMemory::bytes_read() const {
  std::lock_guard lock(mutex_);
  return read_;
}

uint64_t DdrMemory::captured_bytes() const {
  std::lock_guard lock(mutex_);
  return filled_locked(platform::now_us());
}

uint64_t DdrMemory::next_frame_number() const { return frames_.next_frame_number(); }

PipeSource::Chunk DdrMemory::fill(uint8_t* dst, size_t max) {
  std::lock_guard lock(mutex_);
  const int64_t now = platform::now_us();
  const uint64_t filled = filled_locked(now);
  const uint64_t held = filled - read_;
  const bool more_to_come = filling_ && filled < total_;
  // A short read is given only when nothing more will come; otherwise the caller is told when to
  // return.
  if (held == 0 || (held < max && more_to_come)) {
    if (!more_to_come) return {};
    // The FPGA hands over whole transfers: due when `max` more bytes (or all of them) are in.
    const uint64_t want = std::min<uint64_t>(total_, read_ + max);
    int64_t due = start_us_ + 1;
    if (want > lead_) due = std::max(due, start_us_ + capture_layout_.frames_after_us + 1);
    const double rate = capture_layout_.fill_bytes_per_ms;
    // The extra microsecond makes up for the truncation: 1 byte at 3 bytes per ms falls at 333.3
    // us, and at 333 it would not be there yet.
    if (rate > 0) due = std::max(due, start_us_ + static_cast<int64_t>(static_cast<double>(want) / rate * 1000.0) + 1);
    return {false, 0, due};
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(max, held));
  produce_locked(dst, n);
  // Fires with less than two units of the frames left. If they end at 100000 with 2048-byte units,
  // the level shows 48; a host leaving one stops at 96256, with 3744 bytes over, under the 4096
  // limit.
  if (capture_layout_.empty_after_read_until_capture > 0 && frame_bytes_ > 0 &&
      read_ + 2 * uint64_t{capture_layout_.unit} > lead_ + frame_bytes_) {
    frozen_ = read_;  // the rest is gone
    filling_ = false;
    captures_to_refill_ = capture_layout_.empty_after_read_until_capture;
  }
  return {true, n};
}

void DdrMemory::produce_locked(uint8_t* dst, size_t n) {
  while (n > 0) {
    size_t k = 0;
    if (read_ < lead_) {
      k = static_cast<size_t>(std::min<uint64_t>(n, lead_ - read_));
      std::memset(dst, capture_layout_.lead_fill, k);
      // A lone head ends the lead.
      const uint64_t head_at = lone_head_ ? lead_ - 4 : lead_;
      if (read_ + k > head_at) {
        const uint64_t from = std::max(read_, head_at);
        // Handles a read that starts or stops inside the head: with lead_ 104, reading from 98
        // puts the head at dst + 2, while reading from 102 copies its last two bytes.
        std::memcpy(dst + (from - read_), kImageHead + (from - head_at), static_cast<size_t>(read_ + k - from));
      }
    } else if (read_ < lead_ + frame_bytes_ && !heads_.empty()) {
      k = produce_aligned_locked(dst, n);
    } else if (read_ < lead_ + frame_bytes_ && writer_) {
      k = static_cast<size_t>(std::min<uint64_t>(n, lead_ + frame_bytes_ - read_));
      writer_(read_ - lead_, dst, k);
    } else if (read_ < lead_ + frame_bytes_) {
      const auto chunk = frames_.fill(dst, static_cast<size_t>(std::min<uint64_t>(n, lead_ + frame_bytes_ - read_)));
      k = chunk.length;
      if (!chunk.ready || k == 0) {  // the engine sends at once; zeros rather than stale bytes if not
        std::memset(dst, 0, n);
        // The position still moves by the full n, since fill() has promised that many bytes.
        read_ += n;
        return;
      }
    } else {
      k = n;
      std::memset(dst, 0, k);
    }
    dst += k;
    read_ += k;
    n -= k;
  }
}

size_t DdrMemory::produce_aligned_locked(uint8_t* dst, size_t n) {
  // The frame whose head or image the read position is in (a few frames: a plain search).
  const auto frame = std::find_if(heads_.begin(), heads_.end(),
                                  [this](uint64_t head) { return read_ < head + 4 + aligned_image_; });
  const uint64_t head = *frame;
  if (read_ < head) {
    const auto k = static_cast<size_t>(std::min<uint64_t>(n, head - read_));
    std::memset(dst, 0, k);
    return k;
  }
  if (read_ < head + 4) {
    const auto k = static_cast<size_t>(std::min<uint64_t>(n, head + 4 - read_));
    std::memcpy(dst, kImageHead + (read_ - head), k);
    return k;
  }
  const auto want = static_cast<size_t>(std::min<uint64_t>(n, head + 4 + aligned_image_ - read_));
  const auto chunk = frames_.fill(dst, want);
  if (chunk.ready && chunk.length > 0) return chunk.length;
  std::memset(dst, 0, want);  // the engine sends at once; zeros rather than stale bytes if not
  return want;
}

}  // namespace zv::sim
