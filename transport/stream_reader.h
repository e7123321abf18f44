// The asynchronous stream reader: one thread per record (IoThread) that keeps the record's
// bulk ring busy, cuts the stream into frames by the end block of the camera's series and
// queues whole frames for the record's frame getter.
//
// Lifecycle per record: InitAsyZCamLive (geometry, framing, storage) -> BeginAsyZCamLive
// (thread) -> ReadAsyZCamLiveFrame as often as wanted -> StopAsyZCamLive (waits for the
// thread, then frees the queue storage). Init on a running reader stops, re-initialises and
// restarts it. A raw frame must fit the camera's GetChipMemoryLength, which sizes the
// caller's frame buffer. Frames are assembled in place in the free space of the queue and
// published whole, so each byte is copied once on the way in and once on the way out.
#pragma once

#include <cstdint>

// 0, or -1 for an unknown handle, an unrecognised series, storage that cannot be had or a
// frame that does not fit. `framesize` is only logged.
int32_t InitAsyZCamLive(uint64_t handle, uint32_t x, uint32_t y, uint32_t depth, int32_t framesize);
// True when the thread was started or already runs.
bool BeginAsyZCamLive(uint64_t handle);
// Takes one whole frame of frameLen bytes into `buffer`; its byte count, or -1 when the reader
// is off or no whole frame is queued. The third argument is not read.
int32_t ReadAsyZCamLiveFrame(uint64_t handle, uint8_t* buffer, void* unused);
// Stops the reader and waits (bounded) for its thread; nothing when it is off.
void StopAsyZCamLive(uint64_t handle);
// Sets the record's camSeries from its vendor and product id.
void ZCamSeriesMatch(uint64_t handle);

// Internal: the reader thread (argument: the record index) and the framing of one transfer.
void* IoThread(void* arg);
int32_t ZCamImageParsing(uint32_t index, uint8_t* data, int32_t length);

// StopAsyZCamLive by record index; true when no reader thread of the record runs afterwards.
bool StopReader(uint32_t index);
