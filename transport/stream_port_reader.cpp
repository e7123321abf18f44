// The stream port's producer side: the reader thread that keeps the bulk ring busy, and the
// cutting of each transfer into frames that are assembled in place in the queue.
#include <algorithm>
#include <mutex>

#include "transport/stream_port.h"
#include "platform/log_level.h"
#include "platform/usb/usb_backend.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr uint32_t kRecoveryPauseMs = 10;

// Keeps the raw frame's image bytes in the queue's free space, the image at the write
// position; the bytes before the image are not kept.
class QueueSink final : public stream::FrameSink {
 public:
  QueueSink(UnlockImageQueue& queue, uint32_t skip) : queue_(queue), skip_(skip) {}
  bool Store(uint64_t at, const uint8_t* data, uint32_t length) override {
    const uint64_t end = at + length;
    if (end <= skip_) return true;
    const uint64_t from = std::max<uint64_t>(at, skip_);
    return queue_.Stage(static_cast<uint32_t>(from - skip_), data + (from - at), static_cast<uint32_t>(end - from));
  }

 private:
  UnlockImageQueue& queue_;
  uint32_t skip_;
};

}  // namespace

bool StreamPort::queue_frame(const stream::StepResult& r, uint64_t discards) {
  probe(ReaderStep::FrameAssembled);
  const uint32_t frame = frame_len();
  bool discarded = false;
  bool committed = false;
  {
    // Looked at and committed under the lock a discard counts and empties the queue under: the
    // frame is in the queue before a discard empties it, or never.
    std::lock_guard note(note_lock_);
    discarded = discards_.load(std::memory_order_acquire) != discards;
    // Whole frames only, and never more than two: a reader that does not keep up loses frames,
    // never their alignment.
    committed = !discarded && r.kept && frame != 0 && queue_.GetDataLen() < 2ull * frame && queue_.Commit(frame);
  }
  if (discarded) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|frames discarded meanwhile loser");
  } else if (!committed) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|no imagequeue loser");
  } else {
    probe(ReaderStep::FrameCommitted);
    OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|put image data to imagequeue");
  }
  return committed;
}

void StreamPort::parse(const uint8_t* data, uint32_t length) {
  parse_taken(data, length, discards_.load(std::memory_order_acquire));
}

void StreamPort::parse_taken(const uint8_t* data, uint32_t length, uint64_t discards) {
  if (data == nullptr || length == 0) return;
  const stream::Framing f = framing();
  if (drops_first_after_discard(discards)) {
    // Past it the stream runs on unchanged: where the transfer ends with an end block the next byte
    // begins a frame; otherwise the assembly hunts for the next end block, since a frame that began
    // inside the transfer may have begun before the discard.
    drop_transfer(data, length, discards, StreamAfter::RunningUnchanged,
                  "ZORVEXRD|CMOSDLL|IoThread|the first transfer after frames were discarded, dropped");
    return;
  }
  int64_t before = raw_data_len_.load(std::memory_order_acquire);
  stream::Assembly assembly{frame_limit(), before, raw_frame_kept_};
  QueueSink sink(queue_, stream::ImageOffsetOf(series(), pid_.load(std::memory_order_relaxed), f));
  const stream::StepResult r = stream::ParseTransfer(f, assembly, sink, data, length);
  raw_frame_kept_ = assembly.kept;
  if (r.marker) OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|sigDetected");
  if (r.hasEndByte) chip_temp_.store(static_cast<int8_t>(r.endByte), std::memory_order_relaxed);
  bool queued = false;
  switch (r.step) {
    case stream::Step::NoMarker:
      OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|no sigDetected loser");
      break;
    case stream::Step::WrongLength:
      if (r.lengthAtMarker > stream::RawFrameTotal(f)) {
        OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|ERROR:RawDataLen %lld > headerLen+frameLen+endinglen %u",
                          static_cast<long long>(r.lengthAtMarker), stream::RawFrameTotal(f));
        OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|parse error loser");
      }
      break;
    case stream::Step::Overflow:
      OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|ZCamImageParsing|RawDataLen %lld + %u passes the frame limit %u loser",
                        static_cast<long long>(before), length, frame_limit());
      break;
    case stream::Step::Complete:
      queued = queue_frame(r, discards);
      break;
    default:
      break;
  }
  if (r.marker && !queued) frame_ends_let_pass_.fetch_add(1, std::memory_order_acq_rel);
  // A camera may have restarted the count meanwhile (discard_frames); its value wins, also where
  // it equalled the one this parse began from and the exchange took it for that.
  raw_data_len_.compare_exchange_strong(before, assembly.length, std::memory_order_acq_rel);
  if (discards_.load(std::memory_order_acquire) != discards) restart_after_discard(assembly.length == 0);
}

void StreamPort::drop_transfer(const uint8_t* data, uint32_t length, uint64_t discards, StreamAfter after,
                               const char* why) {
  OutputDebugPrintf(zv::kLogLevel, "%s", why);
  if (length == 0) return;
  const bool frame_end = stream::EndsWithEndBlock(framing(), data, length);
  if (frame_end) frame_ends_let_pass_.fetch_add(1, std::memory_order_acq_rel);
  restart_assembly(after, frame_end);
  // Looked at after the restart: a discard meanwhile restarted the count where it left the stream,
  // and its restart stands.
  if (discards_.load(std::memory_order_acquire) != discards) restart_after_discard(frame_end);
}

void StreamPort::restart_after_discard(bool at_frame_end) {
  restart_assembly(stream_after_.load(std::memory_order_acquire), at_frame_end);
}

void StreamPort::restart_assembly(StreamAfter after, bool at_frame_end) {
  // After a change, a camera that streams on may have begun the frame whose bytes come next before
  // the discard, and a frame's end says nothing of when the next one began: the assembly hunts for
  // an end block. At a frame's end that costs the frame after it; inside one, only its rest. A
  // stream that runs on unchanged only skips the rest of the frame it is in.
  bool frame_next = false;
  switch (after) {
    case StreamAfter::FrameStart: frame_next = true; break;
    case StreamAfter::Running: frame_next = false; break;
    case StreamAfter::RunningUnchanged: frame_next = at_frame_end; break;
  }
  raw_data_len_.store(frame_next ? 0 : -1, std::memory_order_release);
}

bool StreamPort::take_transfer(uint8_t** data, uint32_t* length, uint64_t& discards, usb::Status& status) {
  if (!ZUsbWaitForCompletion(&ring_, &status)) return false;
  probe(ReaderStep::TransferCompleted);
  {
    // A discard before this marked the transfer, whose event was still set; one after it counts
    // past the count noted here, and the frame the transfer completes is refused.
    std::lock_guard note(note_lock_);
    discards = discards_.load(std::memory_order_acquire);
    if (ZUsbFinishData(&ring_, data, length, &status)) return true;
  }
  // Not under the note lock: the recovery resets the pipe under the camera's pipe lock, which a
  // thread may hold while it discards frames.
  ZUsbRecoverRing(&ring_);
  return false;
}

bool StreamPort::drops_first_after_discard(uint64_t discards) {
  uint64_t first = discards;
  return discards != 0 && drop_first_after_.compare_exchange_strong(first, 0, std::memory_order_acq_rel);
}

bool StreamPort::taken_before_discard() {
  const uint32_t taken = 1u << ring_.cur;
  return (stale_transfers_.load(std::memory_order_acquire) & taken) != 0;
}

void StreamPort::run_reader() {
  ZUsbReader* reader = &ring_;
  stale_transfers_.store(0, std::memory_order_release);
  if (!ZUsbBeginReadRawData(reader)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|IoThread|no bulk reader");
    return;
  }
  while (live()) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint64_t discards = 0;
    usb::Status status = usb::Status::Ok;
    if (!take_transfer(&data, &length, discards, status)) {
      // A failed transfer: the ring dropped reads to recover, so the frame in assembly has a
      // hole and is not a frame. An abort or a quiet slice only brings the loop round again.
      // A device that is gone fails every read at once and never comes back: one line, and the
      // reader ends (its port still reads as live until it is stopped).
      if (status == usb::Status::Gone) {
        OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|IoThread|the device is gone, the reader ends");
        break;
      }
      if (status != usb::Status::Aborted && status != usb::Status::Timeout) {
        probe(ReaderStep::TransferFailed);
        bool discarded = false;
        {
          std::lock_guard note(note_lock_);
          discarded = discards_.load(std::memory_order_acquire) != discards;
          // A discard since the transfer was taken restarted the assembly where it left the stream,
          // and a restart at a frame's start stands. One after this look counts past `discards`
          // under this lock before it restarts, so its restart comes after the hunt set here.
          if (discarded)
            restart_after_discard(false);
          else
            raw_data_len_.store(-1, std::memory_order_release);
          // The ring queued every transfer again, so the marks are of reads that are gone. A
          // discard during the recovery may have seen reads of the new ring complete, and which
          // of them came before it is not known: all that are complete now are dropped.
          stale_transfers_.store(discarded ? ZUsbCompletedTransfers(reader) : 0, std::memory_order_release);
        }
        OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|IoThread|transfer error (%s), %s", usb::status_name(status),
                          discarded ? "frames discarded meanwhile, the assembly restarts where they left the stream"
                                    : "hunting for the next frame");
        // The 16 reads are queued again; a device that fails them at once must not make the
        // thread spin.
        Sleep(kRecoveryPauseMs);
      }
      continue;
    }
    OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|IoThread|length %u", length);
    const bool before_discard = taken_before_discard();
    if (before_discard || discards_.load(std::memory_order_acquire) != discards) {
      // Its bytes would start the assembly the discard restarted.
      drop_transfer(data, length, discards, stream_after_.load(std::memory_order_acquire),
                    before_discard ? "ZORVEXRD|CMOSDLL|IoThread|collected before the frames were discarded, dropped"
                                   : "ZORVEXRD|CMOSDLL|IoThread|frames discarded since it was collected, dropped");
    } else if (length > 0) {
      parse_taken(data, length, discards);
    }
    // Unmarked before it is queued again, while no discard can see it complete: what it brings
    // next comes after any discard that marked it.
    stale_transfers_.fetch_and(~(1u << reader->cur), std::memory_order_acq_rel);
    ZUsbResumeRawDataRead(reader);
  }
  ZUsbStopReadRawData(reader);
}

}  // namespace zv

void* IoThread(void* arg) {
  pthread_detach(pthread_self());
  auto* port = static_cast<zv::StreamPort*>(arg);
  if (port->usb_driver() == 1) port->run_reader();
  OutputDebugPrintf(zv::kLogLevel, "ZORVEXRD|CMOSDLL|IoThread|IoThread exit");
  SetEvent(port->thread_left_);
  // Last touch of the port: whoever waits for this may free what the thread used.
  port->thread_running_.store(0, std::memory_order_release);
  return nullptr;
}
