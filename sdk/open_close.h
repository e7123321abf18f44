// Opening and closing a camera record; the export wrappers are in include/zorvex.h.
#pragma once

#include <cstdint>

// Closes the open camera of record `index`: the camera's DisConnectCamera, then the record is
// no longer open. Only the open flag is looked at, so hot plug can close a camera it has just
// marked removed. The camera's result; 0 when the record was not open.
uint32_t CloseCameraRecord(uint32_t index);
