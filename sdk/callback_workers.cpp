#include "sdk/callback_workers.h"

#include <pthread.h>

#include <atomic>

#include "camera/zorbase.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/frame_reads.h"
#include "sdk/library_lifecycle.h"
#include "platform/poll_wait.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr DWORD kIdlePollMs = 20;
constexpr DWORD kAfterFrameMs = 10;
constexpr DWORD kAfterFailedReadMs = 5;
constexpr uint32_t kIdlePollStepMs = 2;

// A worker inside a record. Entered before the worker reads the request word, so that a removal
// that cleared the request and then finds no visitor can free the record.
class WorkerVisit {
 public:
  explicit WorkerVisit(CyDev& d) : visitors_(d.workerVisitors) { visitors_.fetch_add(1); }
  ~WorkerVisit() { visitors_.fetch_sub(1); }
  WorkerVisit(const WorkerVisit&) = delete;
  WorkerVisit& operator=(const WorkerVisit&) = delete;

 private:
  std::atomic<uint32_t>& visitors_;
};

// A request of this kind found in a record whose camera object is gone is dropped with
// ZORVEX_EVENT_NOCAMERA; true when that happened.
bool DropRequestWithoutCamera(CyDev& d, uint16_t request) {
  if (d.camera != nullptr) return false;
  uint16_t expected = request;
  if (d.asyncRequest.compare_exchange_strong(expected, 0)) SendCallbackEvent(0, ZORVEX_EVENT_NOCAMERA, 0, 0);
  return true;
}

// The pending request of kind `request`, copied into the worker's hands under the record's
// request lock; false when none is pending.
bool TakeRequest(CyDev& d, uint16_t request, CallbackJob& job) {
  std::lock_guard lock(d.requestLock);
  if (d.asyncRequest.load() != request) return false;
  job.frame = d.callbackFrame;
  job.post = d.requestPosts;
  job.generation = d.requestGeneration;
  return true;
}

// One pass of the live worker over a pending live request; how long to pause after it.
DWORD ServeLiveRequest(CyDev& d) {
  if (d.asyncRequest.load() != ZORVEX_EVENT_LIVE) return kIdlePollMs;
  WorkerVisit visit(d);
  CallbackJob job;
  if (!TakeRequest(d, ZORVEX_EVENT_LIVE, job)) return kIdlePollMs;
  if (DropRequestWithoutCamera(d, ZORVEX_EVENT_LIVE)) return kIdlePollMs;
  if (!RecordServes(d) || d.camera->flagquit.load() == 1) return kIdlePollMs;
  // The read announces its frame. The request stays pending: frames keep coming until
  // StopZORVEXLive clears it.
  return GetZORVEXLiveFrameForJob(job) == 0 ? kAfterFrameMs : kAfterFailedReadMs;
}

// After an open the live worker reports the control tables once.
void ReportOpenedControls(CyDev& d) {
  if (d.state.load() != kStateJustOpened) return;
  WorkerVisit visit(d);
  if (!RecordServes(d)) return;
  const uint64_t handle = d.handle;
  uint32_t expected = kStateJustOpened;
  if (handle == 0 || !d.state.compare_exchange_strong(expected, kStateIdle)) return;
  Sleep(10);
  SendCallbackEvent(handle, ZORVEX_EVENT_CONTROLS, EventAddress(d.controlAvailable), 0);
  Sleep(5);
  SendCallbackEvent(handle, ZORVEX_EVENT_RANGES, EventAddress(d.controlRange), 0);
}

// One pass of the single worker: one frame per posted request, answered and cleared (unless a
// later post replaced it meanwhile).
void ServeSingleRequest(CyDev& d) {
  if (d.asyncRequest.load() != ZORVEX_EVENT_SINGLE) return;
  WorkerVisit visit(d);
  CallbackJob job;
  if (!TakeRequest(d, ZORVEX_EVENT_SINGLE, job)) return;
  if (DropRequestWithoutCamera(d, ZORVEX_EVENT_SINGLE)) return;
  if (!RecordServes(d)) return;
  CallbackFrame& f = job.frame;
  const int32_t result =
      GetZORVEXSingleFrameInternal(f.handle, &f.w, &f.h, &f.bpp, &f.channels, f.buffer, job.generation);
  AnnounceJob(d, job, ZORVEX_EVENT_SINGLE, result == 0 ? ZORVEX_SINGLE_DONE : ZORVEX_SINGLE_FAILED);
  std::lock_guard lock(d.requestLock);
  if (d.requestPosts == job.post) d.asyncRequest = 0;
}

}  // namespace

bool RecordServes(const CyDev& d) { return d.isopen.load() != 0 && d.status.load() != ZORVEX_CAMERA_REMOVED; }

std::mutex& RecordEventLock(const CyDev& d) {
  static std::mutex locks[kDeviceRecords];
  return locks[static_cast<size_t>(&d - cydev) % kDeviceRecords];
}

bool JobPending(CyDev& d, const CallbackJob& job, uint16_t request) {
  std::lock_guard lock(d.requestLock);
  return d.asyncRequest.load() == request && d.requestPosts == job.post;
}

RecordRead::RecordRead(CyDev& d, ReadKind kind)
    : flag_(kind == ReadKind::Single ? d.singleReading : d.liveReading) {
  if (flag_.exchange(true)) return;  // a read of this kind holds the record: it is not ours
  ok_ = RecordServes(d) && d.camera != nullptr;
  if (!ok_) flag_ = false;
}

RecordRead::~RecordRead() {
  if (ok_) flag_ = false;
}

bool WaitRecordIdle(uint32_t index, uint32_t limitMs) {
  const CyDev& d = cydev[index];
  return PollUntil(
      [&] { return !FrameReadRunning(d) && d.workerVisitors.load() == 0; },
      limitMs, kIdlePollStepMs);
}

}  // namespace zv

void* LiveCallBackThread(void* record) {
  pthread_detach(pthread_self());
  CyDev& d = *static_cast<CyDev*>(record);
  while (quitFlag.load() == 0) {
    Sleep(zv::ServeLiveRequest(d));
    zv::ReportOpenedControls(d);
  }
  return nullptr;
}

void* SingleCallBackThread(void* record) {
  pthread_detach(pthread_self());
  CyDev& d = *static_cast<CyDev*>(record);
  while (quitFlag.load() == 0) {
    zv::ServeSingleRequest(d);
    Sleep(zv::kIdlePollMs);
  }
  return nullptr;
}
