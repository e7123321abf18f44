// The stream port's control side: binding, initialisation, begin, stop and the frame getter,
// all under the reader lock.
#include "transport/stream_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr uint32_t kThreadStopPollMs = 10;
constexpr uint32_t kTeardownWaitMs = 10000;

bool IsCcdSeries(int32_t series) { return series >= 200 && series <= 299; }

}  // namespace

StreamPort::StreamPort() : thread_left_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

StreamPort::~StreamPort() {
  {
    std::lock_guard lock(lock_);
    stop_locked();
    // A reader that an earlier stop gave up on still uses the ring and the queue, which go with
    // the port: this is the last chance to wait for it. The bound is in real time, since a
    // scaled library clock can shrink the stop's own bound to milliseconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTeardownWaitMs);
    while (thread_running() && std::chrono::steady_clock::now() < give_up) {
      if (usb_driver() == 1) AbortTransfer(&ring_);
      WaitForSingleObject(thread_left_, kThreadStopPollMs);
    }
    if (thread_running())
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|StreamPort|IoThread still running as its port goes");
  }
  CloseHandle(thread_left_);
}

void StreamPort::set_ids(uint16_t vid, uint16_t pid) {
  vid_.store(vid, std::memory_order_relaxed);
  pid_.store(pid, std::memory_order_relaxed);
}

void StreamPort::bind(uint16_t vid, uint16_t pid) {
  set_ids(vid, pid);
  gate_.store(&ring_, std::memory_order_release);
}

void StreamPort::bind_device(CCyUSBDevice* device, CRITICAL_SECTION* pipe_lock) {
  std::lock_guard lock(lock_);
  // The ring of a thread that did not stop stays as that thread uses it.
  if (thread_running()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|StreamPort|reader still runs, its ring stays bound");
    return;
  }
  ZUsbBind(ring_, device, pipe_lock);
}

void StreamPort::release(bool idle) {
  gate_.store(kReleasedZUsb, std::memory_order_release);
  std::lock_guard lock(lock_);
  // A thread still using the ring keeps its device and storage: freeing them under it would be
  // worse than keeping them.
  if (!idle || thread_running()) return;
  ring_.dev = nullptr;
  ring_.pipeLock = nullptr;
  queue_.Free();
}

void StreamPort::reset_for_open() {
  std::lock_guard lock(lock_);
  if (!stop_locked()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|StreamPort|reader of an earlier opening still runs, fields kept");
    return;
  }
  chip_temp_ = kRoomTemperature;
  raw_data_len_ = -1;
  ending_len_ = 0;
  frame_len_ = 0;
  header_len_ = 0;
  marker_len_ = 0;
  series_ = 0;
  x_ = 0;
  y_ = 0;
  depth_ = 8;
  rawArrayLen = 0;
  ddrStallCount = 0;
}

int32_t StreamPort::match_series() {
  const int32_t series = stream::SeriesOf(vid_.load(std::memory_order_relaxed), pid_.load(std::memory_order_relaxed));
  series_.store(series, std::memory_order_release);
  return series;
}

stream::Framing StreamPort::framing() const {
  stream::Framing f;
  std::memcpy(f.marker, end_marker_, sizeof f.marker);
  f.markerLen = std::min<uint32_t>(marker_len_, sizeof f.marker);
  f.endingLen = ending_len_;
  f.headerLen = header_len_;
  f.frameLen = frame_len_.load(std::memory_order_relaxed);
  return f;
}

bool StreamPort::wait_for_thread_to_leave() {
  const auto give_up = platform::handshake_deadline_after_ms(kThreadStopWaitMs);
  while (thread_running()) {
    if (platform::RealClock::now() >= give_up) return !thread_running();
    // The thread sets the event just before it clears its running mark.
    WaitForSingleObject(thread_left_, kThreadStopPollMs);
  }
  return true;
}

int32_t StreamPort::init(uint32_t x, uint32_t y, uint32_t depth, int32_t framesize, uint32_t frame_limit) {
  std::lock_guard lock(lock_);
  // Storage is never swapped under a running thread: stop, re-initialise, restart.
  const bool was_live = live();
  if (was_live && !stop_locked()) return -1;
  const int32_t result = prepare(x, y, depth, framesize, frame_limit);
  if (was_live) begin_locked();
  return result;
}

int32_t StreamPort::prepare(uint32_t x, uint32_t y, uint32_t depth, int32_t framesize, uint32_t frame_limit) {
  if (thread_running()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|InitAsyZCamLive|IoThread still running, not re-initialised");
    return -1;
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|InitAsyZCamLive|x %u y %u depth %u framesize %d", x, y, depth, framesize);
  const int32_t series = match_series();
  stream::Framing next = framing();
  const bool ending = stream::EndingOf(series, usb_driver(), next);
  next.frameLen = stream::FrameLengthOf(series, x, y, depth);
  const uint64_t total = stream::RawFrameTotal(next);
  // What the queue may hold: two frames (the reader's cap), the second assembled in place behind
  // the first. Not the camera's memory length, which only bounds what a frame may be: its pages
  // would be freed at every restart and faulted in again as the ring's write position walks through
  // them. Nor room for a third frame assembled behind two: rounded to a power of two, that doubled
  // the ring of a whole 16-bit mono frame.
  const uint64_t queue_bytes = uint64_t{next.frameLen} + total;
  const bool stored = queue_bytes <= (1ull << 31) && queue_.Initialize(static_cast<uint32_t>(queue_bytes));
  if (!stored) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|InitAsyZCamLive|ERROR");
    return -1;
  }
  if (series == stream::kNoSeries) return -1;
  if (x != x_ || y != y_ || depth != depth_) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|InitAsyZCamLive|geometry %ux%u %u -> %ux%u %u", x_.load(), y_.load(),
                      depth_.load(), x, y, depth);
    x_ = x;
    y_ = y;
    depth_ = depth;
  }
  frame_len_ = next.frameLen;
  if (ending) {
    std::memcpy(end_marker_, next.marker, sizeof end_marker_);
    marker_len_ = next.markerLen;
    ending_len_ = next.endingLen;
    header_len_ = next.headerLen;
  }
  // A frame must also fit the getter's buffer, which the camera sizes by its memory length.
  frame_limit_ = frame_limit;
  if (total > frame_limit) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|InitAsyZCamLive|frame of %llu bytes passes the camera memory of %u",
                      static_cast<unsigned long long>(total), frame_limit);
    return -1;
  }
  return 0;
}

bool StreamPort::begin() {
  std::lock_guard lock(lock_);
  return begin_locked();
}

bool StreamPort::begin_locked() {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|BeginAsyZCamLive|port %p", static_cast<void*>(this));
  if (live()) return true;
  // A thread of an earlier run that has not left would share the ring with a new one.
  if (!wait_for_thread_to_leave()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|BeginAsyZCamLive|previous IoThread still running");
    return false;
  }
  live_.store(1, std::memory_order_release);
  raw_data_len_ = IsCcdSeries(series()) ? 0 : -1;
  drop_first_after_ = 0;  // what a new run collects was all sent after it began
  queue_.Empty();
  // Marked running before the thread exists, so that a stop right after this waits for it.
  ResetEvent(thread_left_);
  thread_running_.store(1, std::memory_order_release);
  if (pthread_create(&thread_, nullptr, IoThread, this) != 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|BeginAsyZCamLive|pthread_create failed");
    thread_running_.store(0, std::memory_order_release);
    live_.store(0, std::memory_order_release);
    return false;
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|BeginAsyZCamLive|IoThread started");
  return true;
}

bool StreamPort::stop() {
  std::lock_guard lock(lock_);
  return stop_locked();
}

bool StreamPort::stop_locked() {
  if (live_.exchange(0, std::memory_order_acq_rel) == 0) return !thread_running();
  if (usb_driver() == 1) AbortTransfer(&ring_);
  if (!wait_for_thread_to_leave()) {
    // Its storage stays: freeing it under the thread would be worse than keeping it.
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|StopAsyZCamLive|IoThread did not stop");
    return false;
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|StopAsyZCamLive|stopped");
  queue_.Free();
  raw_data_len_ = -1;
  x_ = 0;
  y_ = 0;
  depth_ = 0;
  frame_len_ = 0;
  return true;
}

uint32_t StreamPort::whole_frame_queued(size_t bytes) {
  if (!live()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|ReadAsyZCamLiveFrame| cydev[index].Live=false");
    return 0;
  }
  const uint32_t frame = frame_len();
  // An empty frame is no frame: a product without a stream series has none to give.
  if (frame == 0 || frame > bytes || queue_.GetDataLen() < frame) return 0;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CMOSDLL|ReadAsyZCamLiveFrame|frame %u", frame);
  return frame;
}

int32_t StreamPort::read_frame(uint8_t* buffer, size_t bytes) {
  std::lock_guard lock(lock_);
  const uint32_t frame = whole_frame_queued(buffer != nullptr ? bytes : 0);
  if (frame == 0) return -1;
  const uint32_t got = queue_.Get(buffer, frame);
  bytes_read_.fetch_add(got, std::memory_order_relaxed);
  return static_cast<int32_t>(got);
}

void StreamPort::discard_frames(StreamAfter after) {
  std::lock_guard lock(lock_);
  {
    // A transfer complete now is marked before the reader notes the count, or collected after
    // it noted the old count: its bytes are in no frame queued after this. A frame the reader
    // committed before this is emptied here, and one it looks at after this is refused. Emptied
    // from the consumer's side, so a frame the reader is putting is never torn.
    std::lock_guard note(note_lock_);
    if (thread_running()) stale_transfers_.fetch_or(ZUsbCompletedTransfers(&ring_), std::memory_order_acq_rel);
    stream_after_.store(after, std::memory_order_release);
    const uint64_t discards = discards_.fetch_add(1, std::memory_order_acq_rel) + 1;
    drop_first_after_.store(after == StreamAfter::Running ? discards : 0, std::memory_order_release);
    queue_.Empty();
  }
  // The reader gives way to this restart of its count: made after the bump, so that a parse
  // that overwrites it sees the bump and restarts it again.
  restart_after_discard(raw_data_len_.load(std::memory_order_acquire) == 0);
}

bool StreamPort::begin_single(uint32_t length) { return ZUsbBeginReadRawDataSingle(reader(), length); }

bool StreamPort::wait_single(uint8_t** data, uint32_t* length, uint32_t expected, uint32_t timeout_ms) {
  return ZUsbWaitForDataSingle(reader(), data, length, expected, timeout_ms);
}

bool StreamPort::resume_single(uint32_t length) { return ZUsbResumeRawDataReadSingle(reader(), length); }

bool StreamPort::stop_single() { return ZUsbStopReadRawDataSingle(reader()); }

bool StreamPort::reset_pipe() { return ZUsbResetPipe(&ring_); }

}  // namespace zv
