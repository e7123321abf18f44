// The stream reader's entry points by camera handle or record index: each finds the record and
// hands the call to the record's stream port (transport/stream_port.h). A handle or index that
// names no record does nothing (-1, false).
#pragma once

#include <cstdint>

#include "platform/usb/cyapi.h"

// 0, or -1 for an unknown handle, an unrecognised series, storage that cannot be had or a
// frame that does not fit the camera's memory length. `framesize` is only logged.
int32_t InitAsyZCamLive(uint64_t handle, uint32_t x, uint32_t y, uint32_t depth, int32_t framesize);
// True when the thread was started or already runs.
bool BeginAsyZCamLive(uint64_t handle);
// Takes one whole frame of frameLen bytes into `buffer`, which holds the camera's memory
// length; its byte count, or -1 when the reader is off or no whole frame is queued. The third
// argument is not read.
int32_t ReadAsyZCamLiveFrame(uint64_t handle, uint8_t* buffer, void* unused);
// Stops the reader and waits (bounded) for its thread; nothing when it is off.
void StopAsyZCamLive(uint64_t handle);
// Sets the record's series from its vendor and product id.
void ZCamSeriesMatch(uint64_t handle);
// The framing of one transfer, as the reader thread of record `index` does it; always 0.
int32_t ZCamImageParsing(uint32_t index, uint8_t* data, int32_t length);
// StopAsyZCamLive by record index; true when no reader thread of the record runs afterwards.
bool StopReader(uint32_t index);
// Binds the ring of the record whose camera handle is `device` to it; false when none is.
bool ZUsbOpen(CCyUSBDevice* device);
