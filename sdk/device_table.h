// The device table: eight camera records, the count of cameras present, and the handle lookup.
// A record is the library's whole knowledge of one attached camera. The table is built when
// the library loads and destroyed when it unloads.
//
// Who owns what, and who may touch it:
// - A record owns its camera object (`camera`) and its stream port (`port`), which the camera
//   holds a pointer to for its lifetime. The camera is made by discovery (the scan or the
//   hot-plug thread) into a free record and deleted only by the record's release, after the
//   record's handle is cleared and no export, reader, exposure thread or worker uses it any more.
// - `handle`, `camid` and `camera` are written under the table lock (DeviceTableLock). An export
//   reads `camid` and the camera pointer under that lock (FindRecord, CopyCamId), so an id never
//   comes back half old, half new; the handle is an atomic, so the lookup by handle needs no lock.
//   A record discovery is still filling (`filling`) is found by no export. `gone` (with `status`)
//   is set under the lock too, so that an opening either comes first or sees the camera gone.
// - An export that reaches the camera holds the record (`users`, taken under the table lock by
//   the export guard and given back when the export returns). Release and removal wait, bounded,
//   for it to fall to zero before they free the camera.
// - The callback workers enter a record (`workerVisitors`) before they look at its request; the
//   release waits for them too. Their thread slots are the record's. A worker takes a copy of
//   the request under `requestLock`, so a later post never changes the request it serves.
// - `generation` changes when the record's camera is torn down: an export or worker compares the
//   generation it took at lookup at each check and stops when it changed.
// - A teardown that gives up on a thread still in the record keeps the camera in `leftover` and
//   the record out of use (`abandoned`) until that thread has left; the camera and the port's
//   storage are then freed by whoever comes by first (the last export leaving, hot plug, a
//   release, the library's unload).
// - `autoExposure` keeps its own lock: the reader thread meters through it while the application's
//   thread switches it. `vcamLock` guards the webcam component, which the reader uses while the
//   application's thread replaces it.
// - The hot-plug thread alone writes `present`, `knownSerial` and the transport fields while
//   automatic detection runs; the application's thread writes them in manual mode.
// - Flags and counters one thread writes while another polls them are atomics; the rest belong
//   to the thread that owns the record's current phase (scan, open, reader, release).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "camera/three_a.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"
#include "transport/zorcam.h"  // ZORVEX_USBTYPE_CYUSB, ZORVEX_USBTYPE_WINUSB
#include "zorvex.h"

class ZORBASE;

constexpr uint32_t kDeviceRecords = 8;
constexpr uint32_t kControlCount = 61;

// What a record is busy with (CyDev::state): idle, or opened with its control tables still to be
// reported by the live worker. Frame reads have flags of their own (singleReading, liveReading).
constexpr uint32_t kStateIdle = 0;
constexpr uint32_t kStateJustOpened = 2;

namespace zv {

// A single exposure's begin as its read needs it: its frame can come an exposure after the begin,
// and an exposure later for each frame the read must let pass before it.
struct SingleDue {
  bool noted = false;  // false: no single begun since the last read took the note
  DWORD begun_ms = 0;  // timeGetTime at the begin
  uint32_t exposure_ms = 0;
  uint64_t frame_ends_let_pass = 0;  // the record's stream port's count before the begin
};

// One library thread: what it runs, and whether it runs. The flag is raised before the thread
// is created and lowered by the thread as it ends, so a later start never makes a second one.
struct ThreadSlot {
  void* (*routine)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> running{false};
};

}  // namespace zv

struct CyDev {
  CyDev();
  ~CyDev();
  CyDev(const CyDev&) = delete;
  CyDev& operator=(const CyDev&) = delete;

  HANDLE winusbFile = nullptr;
  std::atomic<uint64_t> handle{0};  // the camera handle; 0 = no camera to be found by handle
  uint8_t usbType = 0;
  std::atomic<uint8_t> streamMode{0};  // 1 single frames, 2 live
  uint8_t present = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::atomic<uint8_t> isopen{0};
  char camid[64] = {};
  // WinUSB: the product code whose interface class found the camera. The hot-plug check knows
  // the camera by it; its id prefix need not contain the code.
  char winusbCode[16] = {};
  std::unique_ptr<ZORBASE> camera;  // owned
  std::atomic<uint32_t> users{0};   // exports holding the record
  // The camera was unplugged, or the record is being released: nothing opens or reads it again.
  // (status says removed for a camera the scan found and nobody opened yet, too.)
  std::atomic<uint8_t> gone{0};
  // Under the table lock: discovery is still making the record's camera; exports do not see it.
  uint8_t filling = 0;
  std::atomic<uint32_t> workerVisitors{0};  // callback workers inside the record
  zv::ThreadSlot liveWorker;
  zv::ThreadSlot singleWorker;
  // The serial read through the camera, kept while the record holds the same handle; it tells
  // two cameras of one model apart.
  uint64_t knownSerialHandle = 0;
  uint8_t knownSerial[16] = {};
  std::atomic<uint16_t> asyncRequest{0};
  // The exposure last asked through CONTROL_EXPOSETIME, in microseconds (0: none since the record
  // was filled); the camera's countdown forgets its length when a countdown is stopped.
  std::atomic<double> exposureUs{0.0};
  // Noted by ExpZORVEXSingleFrame, taken by the single read it begun (frame_reads.h).
  std::mutex singleDueLock;
  zv::SingleDue singleDue;
  std::atomic<uint8_t> vcamOn{0};
  // AGC_POS, AEC_POS and whether the metering runs; the camera meters through it (its context).
  zv::AutoExposureState autoExposure;
  void* vcam = nullptr;  // the virtual-webcam object, under vcamLock
  std::mutex vcamLock;

  // The stream reader of the record: ring, thread, framing, frame queue (owned; the camera
  // holds a pointer to it).
  zv::StreamPort port;
  uint8_t* rawBuffer = nullptr;  // owned; the reader assembles frames in its queue instead
  uint8_t controlAvailable[kControlCount] = {};
  ParamRange controlRange[kControlCount] = {};
  CallbackFrame callbackFrame = {};
  std::mutex requestLock;     // callbackFrame and requestPosts, between a post and a worker's take
  uint64_t requestPosts = 0;  // requests posted; a worker's result goes back only to its own
  uint32_t requestGeneration = 0;  // the record's generation when the request was posted
  std::atomic<uint32_t> generation{0};
  // What a teardown that gave up left: the camera, its device handle and transport. Under the
  // table lock.
  struct Leftover {
    std::unique_ptr<ZORBASE> camera;
    uint64_t handle = 0;
    uint8_t usbType = 0;
  };
  Leftover leftover;
  std::atomic<uint8_t> abandoned{0};  // 1: a leftover waits for its last user; 2: being freed
  std::atomic<uint32_t> status{0};
  std::atomic<uint32_t> state{kStateIdle};
  // A single and a live frame read each mark the record for their whole length, one of a kind at
  // a time; the two kinds may run together. Release, removal and StopZORVEXLive wait for them.
  std::atomic<bool> singleReading{false};
  std::atomic<bool> liveReading{false};
};

extern CyDev cydev[kDeviceRecords];
extern std::atomic<uint32_t> numdev;

// Guards `handle`, `camid` and `camera` of every record (see above). Never held while calling
// into a camera.
std::mutex& DeviceTableLock();

// Index of the first record holding `handle`; -1 for 0 or no match.
int32_t ZORVEX_handle2index(uint64_t handle);
// Empties the record: deletes its camera, forgets the rest (closes nothing); the port with its
// ring, its events, its queue and its reader's running mark stays. Only for a record no thread
// uses any more.
void ResetCyDev(uint32_t index);

namespace zv {

// The first `size` bytes of the record's id field (at most the whole field), copied as they stand
// under the table lock: a longer id arrives cut and without its zero. False when the record
// holds no id.
bool CopyCamId(uint32_t index, char* out, size_t size);
// Sets the record's id (cut to what the record holds) under the table lock.
void SetCamId(uint32_t index, const char* id);
// Puts `camera` in the record, under the table lock; the previous one is deleted.
void SetRecordCamera(uint32_t index, std::unique_ptr<ZORBASE> camera);
// The record's camera, read under the table lock; null without one. For the thread that owns
// the record's current phase (scan, open, release), or one holding the record.
ZORBASE* RecordCamera(uint32_t index);
// Clears the handle under the table lock, so that no export finds the record any more; the
// handle it held.
uint64_t DetachHandle(uint32_t index);
// While discovery makes a camera in a record, the exports do not find it: the record is shown
// whole or not at all. Ends at the end of the scope, or when the record is reset.
class FillingRecord {
 public:
  explicit FillingRecord(uint32_t index);
  ~FillingRecord();
  FillingRecord(const FillingRecord&) = delete;
  FillingRecord& operator=(const FillingRecord&) = delete;

 private:
  uint32_t index_;
};

// A frame read of either kind holds the record.
inline bool FrameReadRunning(const CyDev& d) { return d.singleReading.load() || d.liveReading.load(); }

// The record's stream reader or a thread of its camera (or of the camera a teardown left) runs.
// For the thread that owns the record's current phase, or under the table lock.
bool RecordThreadsRunning(const CyDev& d);
// Something still uses the record: a thread of it, a frame read, a worker or an export.
// Sequentially consistent, like the frame reads that raise their flag before they look at
// isopen: a read either sees the record closed or is seen busy here.
bool RecordBusy(const CyDev& d);

// Marks the record's camera gone and removed, under the table lock, so that an opening either
// comes first or sees it; a new generation of the record begins.
void MarkGone(uint32_t index);

}  // namespace zv
// Release of one record or of all counted ones (sdk/release.cpp).
int32_t ReleaseZORVEXResourceOne(int32_t index);
int32_t ReleaseZORVEXResourceInside();
// Releases a record that was filled but never counted in numdev (a refused or duplicate camera).
void ReleaseUncountedRecord(uint32_t index);

// The vendor-kit device object behind a record's camera handle, and back.
CCyUSBDevice* CyDeviceOfHandle(uint64_t handle);
uint64_t HandleOfCyDevice(const CCyUSBDevice* device);
