// Opening, initialising and closing a camera. Opening binds the camera object the scan made to
// its record, readies the record for the readers and records which controls the camera offers
// and their ranges; initialising gives the camera its image buffers and programs it.
#include "sdk/open_close.h"

#include <cstring>

#include "camera/three_a.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/poll_wait.h"
#include "sdk/callback_workers.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "sdk/stream_wrappers.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
constexpr double kGainStart = 100.0;
constexpr double kExposureStart = 10000.0;
// Applications hold ids in 32-byte buffers (GetZORVEXId fills 32 bytes): no more is read of an
// id, and an id of 32 characters or more is known by its first 32.
constexpr size_t kCallerIdBytes = 32;
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kStopPollMs = 2;

bool IdNames(const CyDev& d, const char* id, size_t length) {
  const size_t own = strnlen(d.camid, sizeof d.camid);
  if (length < kCallerIdBytes) return own == length && std::memcmp(d.camid, id, length) == 0;
  return own >= length && std::memcmp(d.camid, id, length) == 0;
}

// The first record from `from` on whose camera `id` names, held; none when there is none, or
// when the id is a 32-character prefix of two different ids. Under the table lock, so that an id
// hot plug is writing is never matched half old, half new.
zv::api::Record HoldRecordById(const char* id, uint32_t from) {
  const size_t length = strnlen(id, kCallerIdBytes);
  if (length == 0) return {};
  std::lock_guard lock(DeviceTableLock());
  int32_t first = -1;   // the first record the id names
  int32_t chosen = -1;  // the first from `from` on
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    const CyDev& d = cydev[i];
    if (d.camera == nullptr || d.filling != 0 || !IdNames(d, id, length)) continue;
    if (first >= 0 && std::strncmp(cydev[first].camid, d.camid, sizeof d.camid) != 0) return {};
    if (first < 0) first = static_cast<int32_t>(i);
    if (chosen < 0 && i >= from) chosen = static_cast<int32_t>(i);
  }
  if (chosen < 0) return {};
  CyDev& d = cydev[chosen];
  const auto found = d.gone != 0 ? zv::api::Found::Removed : zv::api::Found::Open;
  return {found, static_cast<uint32_t>(chosen), &d, d.camera.get()};
}

// An opening of a record that is open already closes it first: frame reads and the workers
// leave it, its threads end, the camera disconnects. False when something did not end in time;
// the record is then left closed.
bool CloseForReopen(uint32_t index) {
  CyDev& d = cydev[index];
  d.isopen = 0;  // new frame reads and the workers refuse the record from here
  d.asyncRequest = 0;
  if (!zv::WaitRecordIdle(index, kStopWaitMs)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|index %u: a frame read does not end", index);
    return false;
  }
  if (!zv::StopCameraThreads(index)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|index %u: the camera's threads do not end", index);
    return false;
  }
  zv::release_auto_exposure(d.autoExposure);
  if (d.camera == nullptr) return false;
  const int32_t ret = d.camera->DisConnectCamera(d.handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|CloseZORVEX|index %u ret %d", index, ret);
  return true;
}

// The reader's view of the record starts afresh (the port stops a reader still running from
// an earlier opening first, and keeps its fields when it does not stop).
void ResetReaderFields(uint32_t index) {
  CyDev& d = cydev[index];
  d.port.reset_for_open();
  delete[] d.rawBuffer;
  d.rawBuffer = nullptr;
  std::lock_guard lock(d.requestLock);
  d.callbackFrame.buffer = nullptr;
}

void BindBulkReader(CyDev& d) {
  const uint8_t usbtype = d.camera->usbtype;
  if (usbtype != ZORVEX_USBTYPE_CYUSB && usbtype != ZORVEX_USBTYPE_WINUSB) return;
  d.port.bind(d.vid, d.pid);
  if (usbtype == ZORVEX_USBTYPE_CYUSB) ZUsbOpen(CyDeviceOfHandle(d.handle));
  d.vcamOn = 0;
  zv::AutoExposureState& metering = d.autoExposure;
  std::lock_guard lock(metering.lock);
  metering.running = false;
  metering.AGC_POS = kGainStart;
  metering.AEC_POS = kExposureStart;
}

// Which of the controls 0..60 the camera offers (a Bayer pattern code counts as offered) and
// their ranges.
void RecordControls(CyDev& d) {
  ZORBASE& camera = *d.camera;
  for (uint32_t n = 0; n < kControlCount; ++n) {
    d.controlAvailable[n] = camera.IsChipHasFunction(static_cast<CONTROL_ID>(n)) != -1 ? 1 : 0;
    d.controlRange[n].camid = d.camid;
  }
  for (uint32_t n = 0; n < kControlCount; ++n) {
    if (d.controlAvailable[n] == 0) continue;
    ParamRange& range = d.controlRange[n];
    camera.GetControlMinMaxStepValue(static_cast<CONTROL_ID>(n), &range.min, &range.max, &range.step);
  }
  camera.IsColor = d.controlAvailable[CAM_COLORBUFFER];
}

// Opens the held record's camera; 0 when it does not connect or went away meanwhile.
uint64_t OpenRecord(const zv::api::Record& r) {
  const uint32_t index = r.index;
  CyDev& d = *r.dev;
  if (d.isopen.load() != 0 && !CloseForReopen(index)) return 0;
  uint64_t handle = d.handle;
  if (r.camera->ConnectCamera(reinterpret_cast<uint64_t>(d.winusbFile), &handle) != 0) return 0;
  {
    // Under the lock that marks a camera gone: an unplugged camera is never made "added" again,
    // and its threads stay shut. A teardown that came meanwhile saw no open camera to close.
    std::unique_lock lock(DeviceTableLock());
    if (d.gone != 0 || d.handle == 0) {
      lock.unlock();
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|index %u was removed while it connected", index);
      r.camera->DisConnectCamera(handle);
      return 0;
    }
    d.handle = handle;
    d.status = ZORVEX_CAMERA_ADDED;
    r.camera->admit_threads();
  }
  d.asyncRequest = 0;  // a request of an earlier opening is not served by this one
  ResetReaderFields(index);
  BindBulkReader(d);
  RecordControls(d);
  d.isopen = 1;
  // A teardown that marked the camera gone after the check above may have found it not open yet
  // and left it connected: whichever of the two sees the other closes it, once.
  if (d.gone != 0) {
    CloseCameraRecord(index);
    return 0;
  }
  // The record's live worker reports both tables.
  uint32_t idle = kStateIdle;
  d.state.compare_exchange_strong(idle, kStateJustOpened);
  return handle;
}

}  // namespace

// The first record holding the id whose camera connects.
uint64_t OpenZORVEX(const char* id) {
  if (id == nullptr) return 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|%.32s", id);
  for (uint32_t from = 0; from < kDeviceRecords;) {
    const zv::api::Record r = HoldRecordById(id, from);
    if (r.found == zv::api::Found::None) return 0;
    from = r.index + 1;
    if (r.found == zv::api::Found::Removed) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|index %u was removed", r.index);
      continue;
    }
    if (const uint64_t handle = OpenRecord(r)) return handle;
  }
  return 0;
}

uint32_t InitZORVEX(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|InitZORVEX|start");
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found == zv::api::Found::None) return ZORVEX_SUCCESS;
  if (r.found == zv::api::Found::Removed) return ZORVEX_ERROR;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|InitZORVEX|index %u", r.index);
  if (r.found != zv::api::Found::Open) return ZORVEX_SUCCESS;
  // Without its buffers a camera would read frames into nothing: programming it would only
  // hide the failure.
  if (r.camera->AllocImageBuffers(static_cast<int32_t>(r.index)) != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|InitZORVEX|AllocImageBuffers failed");
    return ZORVEX_ERROR;
  }
  const int32_t ret = r.camera->InitChipRegs(handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|InitZORVEX|Camera Class: InitChipRegs ret=%d", ret);
  return ZORVEX_SUCCESS;
}

uint32_t CloseCameraRecord(uint32_t index) {
  if (index >= kDeviceRecords) return 0;
  CyDev& d = cydev[index];
  // Taken by one closer only: an opening and a teardown may both come to close one camera.
  if (d.camera == nullptr || d.isopen.exchange(0) == 0) return 0;
  d.asyncRequest = 0;  // a pending callback request goes with the opening
  // A frame read that waits inside the camera (an exposure of an hour) ends now, not with it.
  d.camera->abandon_frames();
  zv::release_auto_exposure(d.autoExposure);
  const int32_t ret = d.camera->DisConnectCamera(d.handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|CloseZORVEX|index %u ret %d", index, ret);
  return static_cast<uint32_t>(ret);
}

uint32_t CloseZORVEX(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|CloseZORVEX|start");
  const zv::api::Record r = zv::api::FindRecord(handle);
  return r.found == zv::api::Found::None ? 0 : CloseCameraRecord(r.index);
}

namespace zv {

void StopAndCloseRecord(uint32_t index) {
  CyDev& d = cydev[index];
  d.asyncRequest = 0;
  ZORBASE* camera = d.camera.get();
  const uint64_t handle = d.handle;
  if (camera == nullptr) {
    d.isopen = 0;
    return;
  }
  if (d.streamMode == 1 && d.isopen != 0) {
    camera->CancelExposingAndReadout(handle);
    camera->StopRemainingTimesCount(handle);
  } else if (d.streamMode == 2) {
    Sleep(100);  // the live worker leaves its read
    if (d.isopen != 0) camera->StopLiveExposure(handle);
  }
  Sleep(3);
  CloseCameraRecord(index);
}

bool StopCameraThreads(uint32_t index) {
  CyDev& d = cydev[index];
  bool camera_threads_ended = true;
  if (ZORBASE* camera = d.camera.get()) {
    // A DDR read of an exposure thread may sit in a bulk wait: wake it.
    if (camera->threads_running()) d.port.reset_pipe();
    // Told to quit (flagquit), asked to stop and joined (bounded); none starts again until the
    // camera is opened anew.
    camera_threads_ended = camera->shut_threads(kStopWaitMs);
  }
  const bool reader_ended = StopReader(index);
  return PollUntil([&] { return !RecordThreadsRunning(d); }, kStopWaitMs, kStopPollMs) && camera_threads_ended &&
         reader_ended;
}

}  // namespace zv
