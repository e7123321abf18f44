// Opening, initialising and closing a camera. Opening binds the camera object the scan made to
// its record, readies the record for the readers and records which controls the camera offers
// and their ranges; initialising gives the camera its image buffers and programs it.
#include "sdk/open_close.h"

#include <cstring>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "sdk/stream_wrappers.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
constexpr double kGainStart = 100.0;
constexpr double kExposureStart = 10000.0;

bool HoldsId(const CyDev& d, const char* id) {
  return d.camid[0] != '\0' && std::strncmp(d.camid, id, sizeof d.camid) == 0;
}

// The first record holding `id` whose camera connects; -1 when none does.
int32_t ConnectById(const char* id) {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    CyDev& d = cydev[i];
    if (d.camera == nullptr || !HoldsId(d, id)) continue;
    if (d.camera->ConnectCamera(reinterpret_cast<uint64_t>(d.winusbFile), &d.handle) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The reader's view of the record starts afresh (the port stops a reader still running from
// an earlier opening first, and keeps its fields when it does not stop).
void ResetReaderFields(uint32_t index) {
  CyDev& d = cydev[index];
  d.port.reset_for_open();
  d.exposureThreadRunning = 0;
  delete[] d.rawBuffer;
  d.rawBuffer = nullptr;
  d.callbackFrame.buffer = nullptr;
  d.status = ZORVEX_CAMERA_ADDED;
}

void BindBulkReader(CyDev& d) {
  const uint8_t usbtype = d.camera->usbtype;
  if (usbtype != ZORVEX_USBTYPE_CYUSB && usbtype != ZORVEX_USBTYPE_WINUSB) return;
  d.port.bind(d.vid, d.pid);
  if (usbtype == ZORVEX_USBTYPE_CYUSB) ZUsbOpen(CyDeviceOfHandle(d.handle));
  d.vcamOn = 0;
  d.AGC_POS = kGainStart;
  d.AEC_POS = kExposureStart;
  d.maskImageA = nullptr;
  d.maskImageB = nullptr;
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

}  // namespace

uint64_t OpenZORVEX(const char* id) {
  if (id == nullptr) return 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|OpenZORVEX|%.63s", id);
  const int32_t found = ConnectById(id);
  if (found < 0) return 0;
  const auto index = static_cast<uint32_t>(found);
  CyDev& d = cydev[index];
  d.isopen = 1;
  ResetReaderFields(index);
  BindBulkReader(d);
  RecordControls(d);
  // The record's live worker reports both tables.
  d.state = kStateJustOpened;
  return d.handle;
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
  if (d.isopen.load(std::memory_order_acquire) == 0 || d.camera == nullptr) return 0;
  const int32_t ret = d.camera->DisConnectCamera(d.handle);
  d.isopen = 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|CloseZORVEX|index %u ret %d", index, ret);
  return static_cast<uint32_t>(ret);
}

uint32_t CloseZORVEX(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|CloseZORVEX|start");
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 ? 0 : CloseCameraRecord(static_cast<uint32_t>(index));
}
