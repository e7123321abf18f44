// Opening and closing a camera record; the export wrappers are in include/zorvex.h.
#pragma once

#include <cstdint>

// Closes the open camera of record `index`: the pending callback request is dropped, the
// automatic exposure stops, then the camera's DisConnectCamera; the record is no longer
// open. Only the open flag is looked at, so hot plug can close a camera it has just marked
// removed. The camera's result; 0 when the record was not open.
uint32_t CloseCameraRecord(uint32_t index);

namespace zv {

// Ends what the camera of record `index` does (cancel with readout in single-frame mode, stop
// in live mode) and closes it, without the refusal a removed camera meets at the exports.
void StopAndCloseRecord(uint32_t index);

// Shuts the camera's threads (none starts again until the camera is opened anew), then stops
// the record's stream reader, waiting for each (bounded); true when none runs any more.
bool StopCameraThreads(uint32_t index);

}  // namespace zv
