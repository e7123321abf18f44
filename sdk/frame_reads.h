// The frame reads behind the exported getters and the callback workers. Both take the caller's
// output pointers, which they fill (where not null) only once the camera has written them.
#pragma once

#include <cstdint>

namespace zv {

// Whom a live read serves: its caller, or the record's pending live request. A read for the
// request ends at once when the request is cleared before the read has marked the record, and it
// announces its frame (ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) before it lets go of the record:
// StopZORVEXLive, which clears the request and then waits for the marked reads, is never
// overtaken, and its ZORVEX_LIVE_STOPPED is the stream's last event.
enum class LiveReadFor { Caller, Request };

}  // namespace zv

// Waits out the exposure, then reads badframenum + 1 frames into buffer (the frames a change
// spoilt are dropped) and clears the camera's change flags. Gives up after 60 s of failed reads
// with ZORVEX_EVENT_SINGLE / ZORVEX_SINGLE_TIMEOUT. 0 with a frame; otherwise the camera's last
// result, or ZORVEX_ERROR when none was made.
int32_t GetZORVEXSingleFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer);

// One live frame into buffer; on success the change flags are cleared and the frame is played to
// the virtual webcam when it is on. The camera's result (a non-zero result means no frame).
int32_t GetZORVEXLiveFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer, zv::LiveReadFor who = zv::LiveReadFor::Caller);
