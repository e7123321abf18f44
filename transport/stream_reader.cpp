#include "transport/stream_reader.h"

#include <algorithm>
#include <cstring>

#include "sdk/camera_hooks.h"
#include "sdk/device_table.h"
#include "platform/poll_wait.h"
#include "transport/stream_framing.h"
#include "zorvex.h"

namespace {

namespace stream = zv::stream;

// The thread leaves within one ring wait after the abort; this bound only guards against a
// thread that never comes back.
constexpr uint32_t kThreadStopWaitMs = 5000;
constexpr uint32_t kThreadStopPollMs = 10;
constexpr uint32_t kRecoveryPauseMs = 10;

bool IsCcdSeries(int32_t series) { return series >= 200 && series <= 299; }

stream::Framing FramingOf(const CyDev& d) {
  stream::Framing f;
  std::memcpy(f.marker, d.endMarker, sizeof f.marker);
  f.markerLen = static_cast<uint32_t>(std::clamp<int32_t>(d.markerLen, 0, sizeof f.marker));
  f.endingLen = static_cast<uint32_t>(std::max(d.endinglen, 0));
  f.headerLen = static_cast<uint32_t>(std::max(d.headerLen, 0));
  f.frameLen = d.frameLen;
  return f;
}

uint32_t ChipMemoryLength(CyDev& d) {
  const zv::CameraHooks hooks = zv::camera_hooks();
  if (d.camera == nullptr || hooks.chipMemoryLength == nullptr) return 0;
  return hooks.chipMemoryLength(*d.camera);
}

bool WaitForThreadToLeave(CyDev& d) {
  return zv::PollUntil([&] { return d.ioThreadRunning.load(std::memory_order_acquire) == 0; }, kThreadStopWaitMs,
                       kThreadStopPollMs);
}

int32_t Prepare(uint32_t index, uint64_t handle, uint32_t x, uint32_t y, uint32_t depth, int32_t framesize) {
  CyDev& d = cydev[index];
  if (d.ioThreadRunning.load(std::memory_order_acquire) != 0) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|InitAsyZCamLive|IoThread still running, not re-initialised");
    return -1;
  }
  const uint32_t chipMemory = ChipMemoryLength(d);
  OutputDebugPrintf(4, "ZORVEX|CMOSDLL|InitAsyZCamLive|x %u y %u depth %u framesize %d", x, y, depth, framesize);
  ZCamSeriesMatch(handle);
  const int32_t series = d.camSeries;
  stream::Framing next = FramingOf(d);
  const bool ending = stream::EndingOf(series, d.usbDriver, next);
  next.frameLen = stream::FrameLengthOf(series, x, y, depth);
  const uint64_t total = stream::RawFrameTotal(next);
  // One frame queued and the next one assembled behind it: the two-frame cap, not the
  // storage, is what limits the queue.
  const uint64_t queueBytes = std::max<uint64_t>(chipMemory, next.frameLen + total);
  if (queueBytes > (1ull << 31) || !d.imagequeue.Initialize(static_cast<uint32_t>(queueBytes))) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|InitAsyZCamLive|ERROR");
    return -1;
  }
  if (series == stream::kNoSeries) return -1;
  if (x != d.x || y != d.y || depth != d.depth) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|InitAsyZCamLive|geometry %ux%u %u -> %ux%u %u", d.x.load(), d.y.load(),
                      d.depth.load(), x, y, depth);
    d.x = x;
    d.y = y;
    d.depth = depth;
  }
  d.frameLen = next.frameLen;
  if (ending) {
    std::memcpy(d.endMarker, next.marker, sizeof d.endMarker);
    d.markerLen = static_cast<int32_t>(next.markerLen);
    d.endinglen = static_cast<int32_t>(next.endingLen);
    d.headerLen = static_cast<int32_t>(next.headerLen);
  }
  // A frame must also fit the getter's buffer, which the camera sizes by its memory length.
  d.rawFrameLimit = chipMemory;
  if (total > chipMemory) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|InitAsyZCamLive|frame of %llu bytes passes the camera memory of %u",
                      static_cast<unsigned long long>(total), chipMemory);
    return -1;
  }
  return 0;
}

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

void QueueFrame(CyDev& d, const stream::Framing& framing, const stream::StepResult& r) {
  const uint32_t frame = framing.frameLen;
  // Whole frames only, and never more than two: a reader that does not keep up loses frames,
  // never their alignment.
  if (!r.kept || d.imagequeue.GetDataLen() >= 2ull * frame || !d.imagequeue.Commit(frame)) {
    OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|no imagequeue loser");
    return;
  }
  OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|put image data to imagequeue");
}

void ReadRing(uint32_t index) {
  CyDev& d = cydev[index];
  ZUsbReader* reader = d.zusb;
  if (!ZUsbBeginReadRawData(reader)) {
    OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|IoThread|no bulk reader");
    return;
  }
  while (d.Live.load(std::memory_order_acquire) == 1) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    const uint32_t recoveries = reader->ringRecoveries.load(std::memory_order_relaxed);
    if (!ZUsbWaitForData(reader, &data, &length)) {
      // The ring dropped reads to recover: the frame in assembly has a hole and is not a frame.
      if (reader->ringRecoveries.load(std::memory_order_relaxed) != recoveries) {
        OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|IoThread|transfer error, hunting for the next frame");
        d.RawDataLen = -1;
        // The 16 reads are queued again; a device that is gone fails them at once, and the
        // thread must not spin on that until the camera is removed.
        Sleep(kRecoveryPauseMs);
      }
      continue;
    }
    OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|IoThread|length %u", length);
    if (length > 0) ZCamImageParsing(index, data, static_cast<int32_t>(length));
    ZUsbResumeRawDataRead(reader);
  }
  ZUsbStopReadRawData(reader);
  StopTransfer(index);
}

}  // namespace

void ZCamSeriesMatch(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return;
  CyDev& d = cydev[index];
  d.camSeries = stream::SeriesOf(d.vid, d.pid);
}

int32_t InitAsyZCamLive(uint64_t handle, uint32_t x, uint32_t y, uint32_t depth, int32_t framesize) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return -1;
  // Storage is never swapped under a running thread: stop, re-initialise, restart.
  const bool wasLive = cydev[index].Live.load(std::memory_order_acquire) == 1;
  if (wasLive) StopAsyZCamLive(handle);
  const int32_t result = Prepare(static_cast<uint32_t>(index), handle, x, y, depth, framesize);
  if (wasLive) BeginAsyZCamLive(handle);
  return result;
}

bool BeginAsyZCamLive(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return false;
  CyDev& d = cydev[index];
  OutputDebugPrintf(4, "ZORVEX|CMOSDLL|BeginAsyZCamLive|index %d", index);
  if (d.Live.load(std::memory_order_acquire) == 1) return true;
  // A thread of an earlier run that has not left yet would share the ring with a new one; it
  // leaves only while the reader is off.
  if (!WaitForThreadToLeave(d)) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|BeginAsyZCamLive|previous IoThread still running");
    return false;
  }
  uint8_t off = 0;
  if (!d.Live.compare_exchange_strong(off, 1, std::memory_order_acq_rel)) return true;
  d.RawDataLen = IsCcdSeries(d.camSeries) ? 0 : -1;
  d.imagequeue.Empty();
  // Marked running before the thread exists, so that a stop right after this waits for it.
  d.ioThreadRunning.store(1, std::memory_order_release);
  if (pthread_create(&d.ioThread, nullptr, IoThread, reinterpret_cast<void*>(static_cast<uintptr_t>(index))) != 0) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|BeginAsyZCamLive|pthread_create failed");
    d.ioThreadRunning.store(0, std::memory_order_release);
    d.Live = 0;
    return false;
  }
  OutputDebugPrintf(4, "ZORVEX|CMOSDLL|BeginAsyZCamLive|IoThread started");
  return true;
}

void* IoThread(void* arg) {
  pthread_detach(pthread_self());
  const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  CyDev& d = cydev[index];
  if (d.usbDriver == 1) ReadRing(index);
  OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|IoThread|IoThread exit");
  // Last touch of the record: whoever waits for this may free what the thread used.
  d.ioThreadRunning.store(0, std::memory_order_release);
  return nullptr;
}

int32_t ZCamImageParsing(uint32_t index, uint8_t* data, int32_t length) {
  if (index >= kDeviceRecords || length <= 0) return 0;
  CyDev& d = cydev[index];
  const stream::Framing framing = FramingOf(d);
  int64_t before = d.RawDataLen.load(std::memory_order_acquire);
  stream::Assembly assembly{d.rawFrameLimit, before, d.rawFrameKept};
  QueueSink sink(d.imagequeue, stream::ImageOffsetOf(d.camSeries, d.pid, framing));
  const stream::StepResult r = stream::ParseTransfer(framing, assembly, sink, data, static_cast<uint32_t>(length));
  d.rawFrameKept = assembly.kept;
  if (r.marker) OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|sigDetected");
  if (r.hasEndByte) d.chipTemp = static_cast<int8_t>(r.endByte);
  switch (r.step) {
    case stream::Step::NoMarker:
      OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|no sigDetected loser");
      break;
    case stream::Step::WrongLength:
      if (r.lengthAtMarker > stream::RawFrameTotal(framing)) {
        OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|ERROR:RawDataLen %lld > headerLen+frameLen+endinglen %u",
                          static_cast<long long>(r.lengthAtMarker), stream::RawFrameTotal(framing));
        OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|parse error loser");
      }
      break;
    case stream::Step::Overflow:
      OutputDebugPrintf(4, "ZORVEXRD|CMOSDLL|ZCamImageParsing|RawDataLen %lld + %d passes the frame limit %u loser",
                        static_cast<long long>(before), length, d.rawFrameLimit);
      break;
    case stream::Step::Complete:
      QueueFrame(d, framing, r);
      break;
    default:
      break;
  }
  // Camera code may have restarted the count meanwhile (RawDataLen = 0); its value wins.
  d.RawDataLen.compare_exchange_strong(before, assembly.length, std::memory_order_acq_rel);
  return 0;
}

int32_t ReadAsyZCamLiveFrame(uint64_t handle, uint8_t* buffer, void* /*unused*/) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return -1;
  CyDev& d = cydev[index];
  if (d.Live.load(std::memory_order_acquire) == 0) {
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|ReadAsyZCamLiveFrame| cydev[index].Live=false");
    return -1;
  }
  const uint32_t frame = d.frameLen;
  if (buffer == nullptr || d.imagequeue.GetDataLen() < frame) return -1;
  OutputDebugPrintf(4, "ZORVEX|CMOSDLL|ReadAsyZCamLiveFrame|frame %u", frame);
  return static_cast<int32_t>(d.imagequeue.Get(buffer, frame));
}

void StopAsyZCamLive(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index >= 0) StopReader(static_cast<uint32_t>(index));
}

bool StopReader(uint32_t index) {
  if (index >= kDeviceRecords) return false;
  CyDev& d = cydev[index];
  if (d.Live.exchange(0, std::memory_order_acq_rel) == 0) return d.ioThreadRunning.load() == 0;
  if (d.usbDriver == 1) AbortTransfer(d.zusb);
  if (!WaitForThreadToLeave(d)) {
    // Its storage stays: freeing it under the thread would be worse than keeping it.
    OutputDebugPrintf(4, "ZORVEX|CMOSDLL|StopAsyZCamLive|IoThread did not stop");
    return false;
  }
  OutputDebugPrintf(4, "ZORVEX|CMOSDLL|StopAsyZCamLive|stopped");
  d.imagequeue.Free();
  d.RawDataLen = -1;
  d.x = 0;
  d.y = 0;
  d.depth = 0;
  d.frameLen = 0;
  return true;
}
