// The two callback workers of each record: the live worker delivers frames of a pending live
// request and reports the control tables of a just opened camera; the single worker answers a
// pending single-frame request. Started by InitZORVEXResource, they end on quitFlag.
//
// Coordination with the removal of a record: a worker enters a record (WorkerVisit) before it
// looks at the request and the camera, and a removal marks the record removed and clears the
// request before it waits for the workers to leave (WaitRecordIdle). Either the worker sees the
// removal, or the removal sees the worker and waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct CyDev;

// Thread start routines; the argument is the address of the record.
void* LiveCallBackThread(void* record);
void* SingleCallBackThread(void* record);

namespace zv {

enum class ReadKind { Single, Live };

// A frame read holds its record busy (CyDev.singleReading or liveReading) for its whole length.
// It raises its flag before it looks at the record and then checks that the camera is open and
// not removed, so a release, removal or stop (which wait for the flag) either sees the read or is
// seen by it. ok() is false when the read may not go on: a read of the same kind holds the
// record, or the camera is closed, removed or gone.
class RecordRead {
 public:
  RecordRead(CyDev& d, ReadKind kind);
  ~RecordRead();
  RecordRead(const RecordRead&) = delete;
  RecordRead& operator=(const RecordRead&) = delete;
  bool ok() const { return ok_; }

 private:
  std::atomic<bool>& flag_;
  bool ok_ = false;
};

// The camera is open and not marked removed: the workers serve only such records.
bool RecordServes(const CyDev& d);

// Held while a worker hands its result to the record's callbackFrame and sends the event that
// points there: the record's two workers never write that frame while the other's callback reads it.
std::mutex& RecordEventLock(const CyDev& d);

struct CallbackJob;
// The request a worker took `job` from is still the record's: of kind `request`, not posted anew.
bool JobPending(CyDev& d, const CallbackJob& job, uint16_t request);

// Waits (bounded, library ms) until no frame read holds record `index` and no worker is inside
// it; false when the bound passed first.
bool WaitRecordIdle(uint32_t index, uint32_t limitMs);

}  // namespace zv
