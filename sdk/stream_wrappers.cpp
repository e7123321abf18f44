// Handle -> record -> port.
#include "sdk/stream_wrappers.h"

#include "camera/zorbase.h"
#include "sdk/device_table.h"

namespace {

// A negative index from the handle lookup becomes null, so each caller needs just one test before
// it touches the table.
CyDev* RecordOf(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 ? nullptr : &cydev[index];
}

}  // namespace

int32_t InitAsyZCamLive(uint64_t handle, uint32_t x, uint32_t y, uint32_t depth, int32_t framesize) {
  CyDev* d = RecordOf(handle);
  if (d == nullptr) return -1;
  // A record without a camera passes a limit of 0.
  const uint32_t limit = d->camera != nullptr ? d->camera->GetChipMemoryLength() : 0;
  return d->port.init(x, y, depth, framesize, limit);
}

bool BeginAsyZCamLive(uint64_t handle) {
  CyDev* d = RecordOf(handle);
  return d != nullptr && d->port.begin();
}

int32_t ReadAsyZCamLiveFrame(uint64_t handle, uint8_t* buffer, void* /*unused*/) {
  CyDev* d = RecordOf(handle);
  // The caller gives no buffer size, so the port's own frame limit is passed as the bound.
  return d == nullptr ? -1 : d->port.read_frame(buffer, d->port.frame_limit());
}

void StopAsyZCamLive(uint64_t handle) {
  if (CyDev* d = RecordOf(handle)) d->port.stop();
}

void ZCamSeriesMatch(uint64_t handle) {
  if (CyDev* d = RecordOf(handle)) {
    // The ids go in first because match_series takes no arguments.
    d->port.set_ids(d->vid, d->pid);
    d->port.match_series();
  }
}

int32_t ZCamImageParsing(uint32_t index, uint8_t* data, int32_t length) {
  // The sign is tested before the cast, since a length of -1 would turn into 4294967295 bytes.
  if (index < kDeviceRecords && length > 0) cydev[index].port.parse(data, static_cast<uint32_t>(length));
  return 0;
}

bool StopReader(uint32_t index) { return index < kDeviceRecords && cydev[index].port.stop(); }

bool ZUsbOpen(CCyUSBDevice* device) {
  if (device == nullptr) return false;
  CyDev* d = RecordOf(HandleOfCyDevice(device));
  if (d == nullptr) return false;
  // The lock belongs to the camera, so this pointer is valid only while that camera exists.
  d->port.bind_device(device, d->camera != nullptr ? &d->camera->pipelock : nullptr);
  return true;
}
