// Hot plug: the thread that keeps the device table in step with the cameras plugged in and out.
// Every two seconds it compares the vendor-kit devices and, a second later, the WinUSB devices
// with the records, adds new cameras (event (0, ZORVEX_CAMERA_ADDED, camid, 1)) and removes
// vanished ones (event (handle, ZORVEX_CAMERA_REMOVED, camid, 0)). New cameras are made by the
// discovery probes (DiscoveryHooks); the checks themselves match devices with records.
#pragma once

#include <cstdint>

// Thread start routine; the argument is not read. Runs until quitFlag.
void* CamManagerThread(void* unused);
// One pass over the vendor-kit devices, one over the WinUSB product codes.
void CheckCYUSB();
void CheckWINUSB();

namespace zv {

// The removal of a vanished camera: marked removed, its readers waited for, the event sent,
// its work stopped and the camera closed, the record released. pauseMs: the transport's pause
// before the release.
void RemoveRecord(uint32_t index, uint32_t pauseMs);

// Ends what the camera of record `index` does (cancel with readout in single-frame mode, stop
// in live mode) and closes it, without the refusal a removed camera meets at the exports. The
// pending callback request is dropped. Installed as CameraHooks::stopAndClose.
void StopAndCloseRecord(uint32_t index);

// Completed rounds of the hot-plug thread (a vendor-kit and a WinUSB pass each).
uint64_t HotPlugRounds();

}  // namespace zv
