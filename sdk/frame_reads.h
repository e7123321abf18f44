// The frame reads behind the exported getters and the callback workers. Both take the caller's
// output pointers, which they fill (where not null) only once the camera has written them.
#pragma once

#include <cstdint>
#include <optional>

#include "zorvex.h"

struct CyDev;

namespace zv {

// A callback request as its worker took it (under the record's request lock): a later post
// changes the record's request, never this copy. The read writes the frame's sizes here.
struct CallbackJob {
  CallbackFrame frame = {};
  uint64_t post = 0;        // which post of the record it serves
  uint32_t generation = 0;  // the record's generation at the post
};

// Sends `event` with `code` for the job, one event of the record at a time. The job's sizes go
// to the record's callbackFrame unless a later post has replaced the request meanwhile; the
// callback is handed a copy of the job's frame, valid while it runs: a post on another thread
// rewrites the record's frame, never the one the callback reads.
void AnnounceJob(CyDev& d, const CallbackJob& job, uint32_t event, uint64_t code);

// Notes a single exposure begun, for its read: when it began, the exposure last asked, and the
// frame ends the record's stream port had let pass before the begin (`frame_ends_let_pass`).
void NoteSingleBegun(CyDev& d, uint64_t frame_ends_let_pass);

}  // namespace zv

// Waits out the exposure, then reads badframenum + 1 frames into buffer (the frames a change
// spoilt are dropped) and clears the camera's change flags. Failed reads are retried for 60 s
// from the first attempt, and beyond that until 60 s after the frame waited for can come: an
// exposure after the single's begin, and an exposure more for each frame let pass before it (a
// frame end the stream port let pass since the begin, at most two; each spoilt frame). Then the
// read gives up with ZORVEX_EVENT_SINGLE / ZORVEX_SINGLE_TIMEOUT; no attempt waits past that. It
// ends at once, with ZORVEX_ERROR, when the camera is closed, removed or its device gone. 0 with a
// frame; otherwise the camera's last result, or ZORVEX_ERROR when none was made.
// A read for a callback request passes the record generation of the request: it ends at once,
// and at its next attempt, when the record's camera is no longer the one the request was made for.
int32_t GetZORVEXSingleFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer, std::optional<uint32_t> generation = std::nullopt);

// One live frame into buffer; on success the change flags are cleared and the frame is played to
// the virtual webcam when it is on. The camera's result (a non-zero result means no frame).
int32_t GetZORVEXLiveFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer);
// The live worker's read for its job, into the job's buffer and sizes. It ends at once when the
// request is cleared, replaced or of another record generation before the read has marked the
// record, and it announces its frame (ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) before it lets go of
// the record: StopZORVEXLive, which clears the request and then waits for the marked reads, is
// never overtaken, and its ZORVEX_LIVE_STOPPED is the stream's last event.
int32_t GetZORVEXLiveFrameForJob(zv::CallbackJob& job);
