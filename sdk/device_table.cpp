/*
 * Changes a record's handle, id and camera under the one table lock, and destroys a replaced or
 * removed camera only after letting that lock go. While a FillingRecord lives, CopyCamId refuses
 * its record even once SetCamId has written the id; ResetCyDev ends that state as well.
 */
#include "sdk/device_table.h"

#include <algorithm>
#include <cstring>

#include "camera/zorbase.h"

// Built at load in index order, destroyed at unload: each record's constructor makes its ring
// (16 transfers with their buffers and events, the abort event) and its empty queue.
CyDev cydev[kDeviceRecords];
std::atomic<uint32_t> numdev{0};

CyDev::CyDev() = default;
CyDev::~CyDev() = default;

std::mutex& DeviceTableLock() {
  static std::mutex lock;
  return lock;
}

int32_t ZORVEX_handle2index(uint64_t handle) {
  // Every empty record holds 0, so without this test a 0 would match the first of them.
  if (handle == 0) return -1;
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle == handle) return static_cast<int32_t>(i);
  return -1;
}

// The generation and requestPosts are left alone, so both counts run on into the record's next
// camera.
void ResetCyDev(uint32_t index) {
  if (index >= kDeviceRecords) return;
  CyDev& d = cydev[index];
  std::unique_ptr<ZORBASE> camera;
  {
    std::lock_guard lock(DeviceTableLock());
    d.handle = 0;
    std::memset(d.camid, 0, sizeof d.camid);
    // Moved to a local so that its destructor runs below, outside the lock: the mutex is not
    // recursive, and a destructor that asked for it would hang.
    camera = std::move(d.camera);
    d.filling = 0;
  }
  camera.reset();
  d.winusbFile = nullptr;
  d.usbType = 0;
  d.streamMode = 0;
  d.present = 0;
  d.vid = 0;
  d.pid = 0;
  d.isopen = 0;
  d.gone = 0;
  std::memset(d.winusbCode, 0, sizeof d.winusbCode);
  d.knownSerialHandle = 0;
  std::memset(d.knownSerial, 0, sizeof d.knownSerial);
  d.asyncRequest = 0;
  d.exposureUs = 0.0;
  // Forgotten, not freed: a reader of the record may still hold it.
  d.rawBuffer = nullptr;
  std::memset(d.controlAvailable, 0, sizeof d.controlAvailable);
  for (ParamRange& range : d.controlRange) range = ParamRange{};
  {
    std::lock_guard lock(d.requestLock);
    d.callbackFrame.buffer = nullptr;
  }
  d.status = ZORVEX_CAMERA_REMOVED;
  d.state = kStateIdle;
}

namespace zv {

bool RecordThreadsRunning(const CyDev& d) {
  // After a teardown gave up, the record's own camera is null and the one in leftover may still
  // have threads, so that one is asked instead.
  const ZORBASE* camera = d.camera != nullptr ? d.camera.get() : d.leftover.camera.get();
  return d.port.thread_running() || (camera != nullptr && camera->threads_running());
}

bool RecordBusy(const CyDev& d) {
  return RecordThreadsRunning(d) || FrameReadRunning(d) || d.workerVisitors != 0 || d.users != 0;
}

bool CopyCamId(uint32_t index, char* out, size_t size) {
  if (index >= kDeviceRecords || out == nullptr || size == 0) return false;
  std::lock_guard lock(DeviceTableLock());
  const CyDev& d = cydev[index];
  if (d.camid[0] == '\0' || d.filling != 0) return false;
  // With a buffer larger than the 64-byte field, the bytes past 64 are left untouched.
  std::memcpy(out, d.camid, std::min(size, sizeof d.camid));
  return true;
}

void SetCamId(uint32_t index, const char* id) {
  if (index >= kDeviceRecords) return;
  std::lock_guard lock(DeviceTableLock());
  CyDev& d = cydev[index];
  std::memset(d.camid, 0, sizeof d.camid);
  // At most 63 bytes go into the cleared field, so it always ends in a zero: an id of 70
  // characters loses its last 7.
  if (id != nullptr) std::memcpy(d.camid, id, strnlen(id, sizeof d.camid - 1));
}

void SetRecordCamera(uint32_t index, std::unique_ptr<ZORBASE> camera) {
  if (index >= kDeviceRecords) return;
  {
    std::lock_guard lock(DeviceTableLock());
    cydev[index].camera.swap(camera);
  }
  camera.reset();  // the previous one, outside the lock
}

ZORBASE* RecordCamera(uint32_t index) {
  if (index >= kDeviceRecords) return nullptr;
  std::lock_guard lock(DeviceTableLock());
  return cydev[index].camera.get();
}

FillingRecord::FillingRecord(uint32_t index) : index_(index) {
  std::lock_guard lock(DeviceTableLock());
  if (index_ < kDeviceRecords) cydev[index_].filling = 1;
}

FillingRecord::~FillingRecord() {
  std::lock_guard lock(DeviceTableLock());
  if (index_ < kDeviceRecords) cydev[index_].filling = 0;
}

void MarkGone(uint32_t index) {
  if (index >= kDeviceRecords) return;
  std::lock_guard lock(DeviceTableLock());
  cydev[index].gone = 1;
  cydev[index].status = ZORVEX_CAMERA_REMOVED;
  // Counts up on every call, even if the record was already gone.
  cydev[index].generation.fetch_add(1);
}

uint64_t DetachHandle(uint32_t index) {
  if (index >= kDeviceRecords) return 0;
  std::lock_guard lock(DeviceTableLock());
  // Reads and clears in one step, so of two calls only the first gets the handle and the second
  // gets 0.
  return cydev[index].handle.exchange(0);
}

}  // namespace zv

CCyUSBDevice* CyDeviceOfHandle(uint64_t handle) { return reinterpret_cast<CCyUSBDevice*>(handle); }

uint64_t HandleOfCyDevice(const CCyUSBDevice* device) { return reinterpret_cast<uint64_t>(device); }
