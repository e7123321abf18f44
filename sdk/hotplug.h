// Hot plug: the thread that keeps the device table in step with the cameras plugged in and out.
// Every two seconds it compares the vendor-kit devices and, a second later, the WinUSB devices
// with the records, adds new cameras (event (0, ZORVEX_CAMERA_ADDED, camid, 1)) and removes
// vanished ones (event (handle, ZORVEX_CAMERA_REMOVED, camid, 0)). New cameras are made through
// DiscoveryHooks; the checks themselves only match devices with records.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

// The WinUSB product codes the WinUSB pass tries, in order.
constexpr uint32_t kWinUsbCameraNames = 16;
extern const char* const winusbCameraNames[kWinUsbCameraNames];

// Thread start routine; the argument is not read. Runs until quitFlag.
void* CamManagerThread(void* unused);
// One pass over the vendor-kit devices, one over the WinUSB product codes.
void CheckCYUSB();
void CheckWINUSB();

namespace zv {

// The removal of a vanished camera: the record's teardown (sdk/teardown.h) with the event sent
// once its frame reads have ended. pauseMs: the transport's pause after the camera is closed.
void RemoveRecord(uint32_t index, uint32_t pauseMs);

// The WinUSB part of adding a camera that the factory made in `record` for product `code`: the
// transport fields, the interface on `file` and its pipe policies. On a failed WinUsb_Initialize
// the camera is deleted, the file closed and the record reset at once (the device is examined
// again later); false then.
bool AttachWinUsbCamera(const char* code, uint32_t record, HANDLE file);

// The first free record (no handle, no camera), or -1 when all are taken.
int32_t FirstFreeRecord();
// The first record other than `except` whose camid equals `id`, or -1.
int32_t RecordHoldingId(const char* id, uint32_t except);

// Completed rounds of the hot-plug thread (a vendor-kit and a WinUSB pass each).
uint64_t HotPlugRounds();

}  // namespace zv
