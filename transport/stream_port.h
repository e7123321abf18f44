// The stream port of one device record: everything the asynchronous stream reader works on.
// It owns the bulk ring (ZUsbReader), the reader thread (IoThread), the framing of the camera's
// series, the frame queue and the assembly count. The record owns the port; the camera holds a
// pointer to it for its lifetime, so neither looks the record up again by handle.
//
// Lifecycle: bind (identity, and for the vendor kit the device) -> init (geometry, framing,
// storage) -> begin (thread) -> read_frame as often as wanted -> stop (waits for the thread,
// then frees the queue storage). init on a running reader stops, re-initialises and restarts
// it. Reads, init, begin, stop and discard of one port are serialised by the port's reader
// lock: a read never sees the queue rebuilt under it, and a stop always ends the reader that
// an earlier begin started. The reader thread itself never takes that lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/usb/cyapi.h"
#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"
#include "transport/stream_framing.h"
#include "transport/unlock_image_queue.h"
#include "transport/zusb_reader.h"

// The reader thread; its argument is the StreamPort.
void* IoThread(void* arg);

namespace zv {

class StreamPort {
 public:
  // The thread leaves within one ring wait after the abort; this bound only guards against a
  // thread that never comes back.
  static constexpr uint32_t kThreadStopWaitMs = 5000;
  static constexpr int8_t kRoomTemperature = 24;

  StreamPort();
  // Stops the reader (bounded) so that no thread outlives the port's ring and queue.
  ~StreamPort();
  StreamPort(const StreamPort&) = delete;
  StreamPort& operator=(const StreamPort&) = delete;

  // --- binding ---
  // 1 vendor kit (the only driver whose ring the thread reads), 2 WinUSB.
  void set_usb_driver(uint32_t driver) { usb_driver_.store(driver, std::memory_order_relaxed); }
  uint32_t usb_driver() const { return usb_driver_.load(std::memory_order_relaxed); }
  // The USB identity that chooses the series and the image offset.
  void set_ids(uint16_t vid, uint16_t pid);
  // set_ids, and the reader gate opens.
  void bind(uint16_t vid, uint16_t pid);
  // The vendor-kit device whose bulk-in endpoint the ring reads, and the camera's pipe lock
  // (may be null) that a reset of that endpoint is done under.
  void bind_device(CCyUSBDevice* device, CRITICAL_SECTION* pipe_lock);
  // Release: the gate reads as released; when nothing of the record runs any more (`idle`)
  // the device is forgotten and the queue storage freed.
  void release(bool idle);
  // The reader as the DDR readers use it (CyDev.zusb): null before bind, kReleasedZUsb after
  // release, else the ring.
  ZUsbReader* reader() const { return gate_.load(std::memory_order_acquire); }
  ZUsbReader& ring() { return ring_; }

  // Open: a reader left from an earlier opening is stopped first, then the reader's view
  // starts afresh. A reader that did not stop keeps its fields and its running mark.
  void reset_for_open();

  // --- the stream ---
  // ZCamSeriesMatch over the bound identity.
  int32_t match_series();
  // InitAsyZCamLive: 0, or -1 for an unrecognised series, storage that cannot be had or a raw
  // frame that passes `frame_limit` (the camera's memory length, which sizes its frame buffer).
  int32_t init(uint32_t x, uint32_t y, uint32_t depth, int32_t framesize, uint32_t frame_limit);
  // BeginAsyZCamLive: true when the thread was started or already runs; false when a thread of
  // an earlier run has not left or the thread cannot be created.
  bool begin();
  // StopAsyZCamLive: true when no reader thread runs afterwards.
  bool stop();
  // One whole frame into `buffer` of `bytes`; its byte count, or -1 when the reader is off,
  // no whole frame is queued, the frame is empty or would not fit.
  int32_t read_frame(uint8_t* buffer, size_t bytes);
  // One whole frame of at most `bytes` handed to `use` where it lies in the queue, then
  // released; its byte count, or -1 as read_frame. `use` reads the bytes it needs (a region of
  // the frame) and returns their count, which bytes_read adds up.
  template <class Use>
  int32_t take_frame(size_t bytes, Use&& use) {
    std::lock_guard lock(lock_);
    const uint32_t frame = whole_frame_queued(bytes);
    if (frame == 0) return -1;
    const bool taken = queue_.Take(frame, [&](const QueuedBytes& queued) {
      bytes_read_.fetch_add(std::forward<Use>(use)(queued), std::memory_order_relaxed);
    });
    return taken ? static_cast<int32_t>(frame) : -1;
  }
  // The bytes the frame reads took out of the queue since the port was made.
  uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }
  // The frame ends the reader let pass without queueing a frame since the port was made: the first
  // one a hunt finds, a frame of the wrong length (one a stream restart cut short, with the next),
  // one dropped for a discard or a full queue. A frame read waits an exposure longer for each.
  uint64_t frame_ends_let_pass() const { return frame_ends_let_pass_.load(std::memory_order_acquire); }
  // Where the camera's stream stands after frames are discarded.
  enum class StreamAfter : uint8_t {
    FrameStart,  // its next byte begins a frame: it was stopped or reset, or sends one frame a begin
    // It streams on after a change: the frame it is in, or, between two frames, the next one, whose
    // bytes may be on their way from before the call, is skipped to its end block. So is all of the
    // first transfer the reader collects after the call, which the camera may have been filling
    // before it: a frame smaller than a transfer can lie whole in it.
    Running,
    // It streams on as it was: the next whole frame is wanted. The frame it is in is skipped to its
    // end block; between two frames the next one is taken.
    RunningUnchanged,
  };
  // Drops the queued frames from the consumer's side and restarts the frame assembly where the
  // camera's stream stands: the next frame taken is made of bytes that reach the reader after this
  // call. What the ring had collected but the reader had not yet cut is dropped with them, and so
  // is a frame the reader was putting meanwhile.
  void discard_frames(StreamAfter after);

  // --- the producer side (the reader thread, or a test standing in for it) ---
  // ZCamImageParsing of one bulk transfer.
  void parse(const uint8_t* data, uint32_t length);
  // The body of IoThread.
  void run_reader();

  // --- single transfers of the DDR readers on the ring's first transfer ---
  bool begin_single(uint32_t length);
  // timeout_ms: the wait for the packet; a read that waits for an exposure passes the
  // exposure time plus a readout margin.
  bool wait_single(uint8_t** data, uint32_t* length, uint32_t expected, uint32_t timeout_ms = kZUsbSingleWaitMs);
  bool resume_single(uint32_t length);
  bool stop_single();
  // Aborts the ring's wait and resets the bulk-in endpoint under the camera's pipe lock.
  bool reset_pipe();

  // --- a test seam: where a test may hold the reader thread ---
  enum class ReaderStep : uint8_t {
    TransferCompleted,  // it saw the next ring transfer complete and has not noted the discard count
    FrameAssembled,     // a frame is whole in the queue's free space; it has not looked at the discard count
    FrameCommitted,     // it committed a frame
    TransferFailed,     // a transfer failed and the ring was recovered; the assembly is not restarted
  };
  // Called outside the port's locks: a probe may discard or read frames itself.
  class ReaderProbe {
   public:
    virtual void at(ReaderStep step) = 0;

   protected:
    ~ReaderProbe() = default;
  };
  // None in production. A probe is used until the reader that saw it has stopped.
  void set_reader_probe(ReaderProbe* probe) { probe_.store(probe, std::memory_order_release); }

  // --- state, for the cameras, the record's code and tests ---
  bool live() const { return live_.load(std::memory_order_acquire) != 0; }
  bool thread_running() const { return thread_running_.load(std::memory_order_acquire) != 0; }
  uint32_t frame_len() const { return frame_len_.load(std::memory_order_acquire); }
  int32_t series() const { return series_.load(std::memory_order_acquire); }
  uint32_t width() const { return x_.load(std::memory_order_acquire); }
  uint32_t height() const { return y_.load(std::memory_order_acquire); }
  uint32_t depth() const { return depth_.load(std::memory_order_acquire); }
  uint32_t frame_limit() const { return frame_limit_.load(std::memory_order_relaxed); }
  int64_t raw_data_len() const { return raw_data_len_.load(std::memory_order_acquire); }
  int8_t chip_temp() const { return chip_temp_.load(std::memory_order_relaxed); }
  const UnlockImageQueue& queue() const { return queue_; }

  // Counters of the DDR readers: bytes gathered by a low-level camera's own read loop, and
  // unchanged fill-level readings.
  std::atomic<uint32_t> rawArrayLen{0};
  std::atomic<uint32_t> ddrStallCount{0};

 private:
  friend void* ::IoThread(void* arg);

  bool begin_locked();
  bool stop_locked();
  int32_t prepare(uint32_t x, uint32_t y, uint32_t depth, int32_t framesize, uint32_t frame_limit);
  bool wait_for_thread_to_leave();
  // Under the reader lock: the length of the whole frame queued when it fits `bytes`, else 0.
  uint32_t whole_frame_queued(size_t bytes);
  stream::Framing framing() const;
  // parse of a transfer taken when discard_frames had been called `discards` times.
  void parse_taken(const uint8_t* data, uint32_t length, uint64_t discards);
  // `discards`: as parse_taken's, for the frame's last transfer. Whether the frame was queued.
  bool queue_frame(const stream::StepResult& r, uint64_t discards);
  // The next ring transfer, and the count of discard_frames calls it was taken under. False as
  // ZUsbWaitForData, the ring recovered after a failed transfer.
  bool take_transfer(uint8_t** data, uint32_t* length, uint64_t& discards, usb::Status& status);
  // The ring transfer the reader just took was complete before frames were discarded.
  bool taken_before_discard();
  // A transfer taken when discard_frames had been called `discards` times is the first the reader
  // collects after a discard whose first transfer is dropped; it is dropped now.
  bool drops_first_after_discard(uint64_t discards);
  // Drops a transfer the reader took when discard_frames had been called `discards` times, with the
  // line `why`: a frame end it ends with is counted as let pass, and the assembly restarts past it
  // as `after` has the stream; where a discard came since, as that discard left it.
  void drop_transfer(const uint8_t* data, uint32_t length, uint64_t discards, StreamAfter after, const char* why);
  // The assembly after the reader dropped a transfer for a discard, or a discard came during its
  // parse or its recovery from a failed transfer: as the last discard left the stream, where
  // `at_frame_end` tells whether the bytes the reader saw last end a frame.
  void restart_after_discard(bool at_frame_end);
  // The assembly restarted as `after` has the stream, `at_frame_end` as restart_after_discard's.
  void restart_assembly(StreamAfter after, bool at_frame_end);
  void probe(ReaderStep step) {
    if (ReaderProbe* p = probe_.load(std::memory_order_acquire)) p->at(step);
  }

  std::mutex lock_;  // the reader lock
  // Keeps a discard's look at the completed ring transfers, its bump of the count and its emptying
  // of the queue apart from the reader's note of the count and its collection of a transfer (which
  // resets the transfer's event), and from its look at the count and commit of a frame. Not the
  // reader lock: a frame read holds that while it copies a frame out.
  std::mutex note_lock_;
  ZUsbReader ring_;
  std::atomic<ZUsbReader*> gate_{nullptr};
  pthread_t thread_{};
  HANDLE thread_left_ = nullptr;  // manual reset: set by the thread as it leaves
  std::atomic<uint8_t> live_{0};
  std::atomic<uint8_t> thread_running_{0};
  std::atomic<uint32_t> usb_driver_{0};
  std::atomic<uint16_t> vid_{0};
  std::atomic<uint16_t> pid_{0};

  // Framing and geometry: written only while the thread is stopped, under the reader lock.
  uint8_t end_marker_[32] = {};
  uint32_t marker_len_ = 0;
  uint32_t ending_len_ = 0;
  uint32_t header_len_ = 0;
  std::atomic<uint32_t> frame_len_{0};
  std::atomic<int32_t> series_{0};
  std::atomic<uint32_t> x_{0};
  std::atomic<uint32_t> y_{0};
  std::atomic<uint32_t> depth_{0};
  std::atomic<uint32_t> frame_limit_{0};  // largest raw frame the reader assembles

  UnlockImageQueue queue_;
  std::atomic<int64_t> raw_data_len_{0};  // -1 = hunting for a marker
  // discard_frames calls, counted under the reader lock and the note lock, and the stream the last
  // one left.
  std::atomic<uint64_t> discards_{0};
  std::atomic<StreamAfter> stream_after_{StreamAfter::FrameStart};
  // The discard count whose first transfer collected after it is dropped (0: none); set under the
  // note lock.
  std::atomic<uint64_t> drop_first_after_{0};
  // Ring transfers that were complete at a discard_frames call and not collected: their bytes
  // are dropped when the reader takes them. A bit a transfer, as ZUsbCompletedTransfers; set
  // under the note lock.
  std::atomic<uint32_t> stale_transfers_{0};
  bool raw_frame_kept_ = false;             // every byte of the frame in assembly is in the queue
  std::atomic<int8_t> chip_temp_{0};
  std::atomic<uint64_t> bytes_read_{0};
  std::atomic<uint64_t> frame_ends_let_pass_{0};
  std::atomic<ReaderProbe*> probe_{nullptr};
};

}  // namespace zv
