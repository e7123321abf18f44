#include "sdk/device_table.h"

#include <cstring>

// Built at load in index order, destroyed at unload: each record's constructor makes its ring
// (16 transfers with their buffers and events, the abort event) and its empty queue.
CyDev cydev[kDeviceRecords];
std::atomic<uint32_t> numdev{0};

int32_t ZORVEX_handle2index(uint64_t handle) {
  if (handle == 0) return -1;
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle == handle) return static_cast<int32_t>(i);
  return -1;
}

void ResetCyDev(uint32_t index) {
  if (index >= kDeviceRecords) return;
  CyDev& d = cydev[index];
  d.winusbFile = nullptr;
  d.handle = 0;
  d.usbType = 0;
  d.streamMode = 0;
  d.present = 0;
  d.vid = 0;
  d.pid = 0;
  d.isopen = 0;
  std::memset(d.camid, 0, sizeof d.camid);
  std::memset(d.winusbCode, 0, sizeof d.winusbCode);
  d.camera = nullptr;
  d.asyncRequest = 0;
  d.singleStartMs = 0;
  d.singleNowMs = 0;
  // Forgotten, not freed: a reader of the record may still hold it.
  d.rawBuffer = nullptr;
  std::memset(d.controlAvailable, 0, sizeof d.controlAvailable);
  for (ParamRange& range : d.controlRange) range = ParamRange{};
  d.callbackFrame.buffer = nullptr;
  d.status = ZORVEX_CAMERA_REMOVED;
  d.state = kStateIdle;
}

CCyUSBDevice* CyDeviceOfHandle(uint64_t handle) { return reinterpret_cast<CCyUSBDevice*>(handle); }

uint64_t HandleOfCyDevice(const CCyUSBDevice* device) { return reinterpret_cast<uint64_t>(device); }
