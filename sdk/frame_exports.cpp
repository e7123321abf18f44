// The frame API: single exposures, live mode, cancelling, the exposure countdown and the stream
// mode. In callback mode the two frame getters post a request to the record's workers instead
// of reading and answer ZORVEX_ERROR at once; the frame arrives through the callback.
#include <cstdint>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/poll_wait.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "sdk/frame_reads.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
using zv::api::FindRecord;
using zv::api::Found;
using zv::api::Record;

constexpr DWORD kStopLivePauseMs = 100;
// How long StopZORVEXLive waits for a live read in progress before it stops the reader.
constexpr uint32_t kLiveReadWaitMs = 5000;
constexpr uint32_t kLiveReadPollMs = 2;

// Open and not removed: the frame getters' test.
bool Serves(const Record& r) { return r.found == Found::Open; }

// Callback mode: the request goes to the record's workers, under the record's request lock
// under which a worker takes its copy: a request in service is never changed by this, nor the
// frame a callback is reading (it reads a copy of its own). The caller's outputs are not filled
// yet, so nothing is read through them: the worker's read writes them.
void PostRequest(const Record& r, uint64_t handle, uint8_t* buffer, uint16_t request) {
  CyDev& d = *r.dev;
  std::lock_guard lock(d.requestLock);
  d.callbackFrame = CallbackFrame{.handle = handle, .buffer = buffer, .w = 0, .h = 0, .bpp = 0, .channels = 0};
  d.requestGeneration = r.generation;
  ++d.requestPosts;
  d.asyncRequest = request;
}

using InternalRead = int32_t (*)(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*);

// The getters' common path once the record is found and serves: a request when callback mode is
// on, the read itself otherwise. A null buffer is refused: the camera would write through it.
uint32_t ReadOrPost(const Record& r, uint64_t handle, uint16_t request, uint8_t* buffer, uint32_t* w, uint32_t* h,
                    uint32_t* bpp, uint32_t* channels, InternalRead read) {
  if (buffer == nullptr) return ZORVEX_ERROR;
  if (zv::CallbackModeOn()) {
    PostRequest(r, handle, buffer, request);
    return ZORVEX_ERROR;
  }
  return static_cast<uint32_t>(read(handle, w, h, bpp, channels, buffer));
}

// The live-mode stop once the record is found: the request is cleared, and a live read still
// running (a worker's or a caller's) is waited for before the reader goes under it.
uint32_t StopLive(const Record& r, uint64_t handle) {
  CyDev& d = *r.dev;
  d.asyncRequest = 0;
  Sleep(kStopLivePauseMs);
  if (!zv::PollUntil([&] { return !d.liveReading.load(); }, kLiveReadWaitMs, kLiveReadPollMs)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|StopZORVEXLive|a live read does not end, the reader is left running");
    return ZORVEX_ERROR;
  }
  if (d.isopen.load() == 0 || r.camera == nullptr) return 0;
  const uint32_t ret = static_cast<uint32_t>(r.camera->StopLiveExposure(handle));
  zv::SendCallbackEvent(handle, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_STOPPED, 0);
  return ret;
}

// The cancels look at the open flag only: a removed camera that is still open is cancelled.
template <typename Cancel>
uint32_t CancelThenStopCountdown(uint64_t handle, const char* name, Cancel cancel) {
  const Record r = FindRecord(handle);
  if (r.found == Found::None) return 0;
  if (r.dev->isopen.load() == 0 || r.camera == nullptr) return ZORVEX_ERROR;
  cancel(*r.camera, handle);
  const uint32_t ret = static_cast<uint32_t>(r.camera->StopRemainingTimesCount(handle));
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|%s|ret %u", name, ret);
  return ret;
}

}  // namespace

uint32_t ExpZORVEXSingleFrame(uint64_t handle) {
  const Record r = FindRecord(handle);
  if (r.found == Found::None) return ZORVEX_SUCCESS;
  if (!Serves(r)) return ZORVEX_ERROR;
  // Counted before the begin: a frame end the begin itself lets pass delays the single's frame too.
  const uint64_t frame_ends_let_pass = r.dev->port.frame_ends_let_pass();
  const int32_t ret = r.camera->refuses_single("BeginSingleExposure") ? static_cast<int32_t>(ZORVEX_ERROR)
                                                                      : r.camera->BeginSingleExposure(handle);
  if (ret == 0 || static_cast<uint32_t>(ret) == ZORVEX_READ_DIRECTLY) {
    r.camera->StartRemainingTimesCount(handle);
    zv::NoteSingleBegun(*r.dev, frame_ends_let_pass);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|ExpZORVEXSingleFrame|ret %d", ret);
  return static_cast<uint32_t>(ret);
}

uint32_t GetZORVEXSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                              uint8_t* buffer) {
  const Record r = FindRecord(handle);
  if (!Serves(r) || r.dev->asyncRequest.load() == ZORVEX_EVENT_SINGLE) return ZORVEX_ERROR;
  return ReadOrPost(r, handle, ZORVEX_EVENT_SINGLE, buffer, w, h, bpp, channels,
                    [](uint64_t hd, uint32_t* cw, uint32_t* ch, uint32_t* cb, uint32_t* cc, uint8_t* buf) {
                      return GetZORVEXSingleFrameInternal(hd, cw, ch, cb, cc, buf);
                    });
}

uint32_t BeginZORVEXLive(uint64_t handle) {
  const uint32_t ret =
      zv::api::ForwardStatus(handle, [](ZORBASE& camera, uint64_t h) { return camera.BeginLiveExposure(h); });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|BeginZORVEXLive|ret %u", ret);
  return ret;
}

uint32_t GetZORVEXLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                            uint8_t* buffer) {
  const Record r = FindRecord(handle);
  if (!Serves(r) || r.dev->asyncRequest.load() == ZORVEX_EVENT_LIVE || r.camera->flagquit.load() == 1)
    return ZORVEX_ERROR;
  return ReadOrPost(r, handle, ZORVEX_EVENT_LIVE, buffer, w, h, bpp, channels,
                    [](uint64_t hd, uint32_t* cw, uint32_t* ch, uint32_t* cb, uint32_t* cc, uint8_t* buf) {
                      return GetZORVEXLiveFrameInternal(hd, cw, ch, cb, cc, buf);
                    });
}

uint32_t StopZORVEXLive(uint64_t handle) {
  const Record r = FindRecord(handle);
  if (r.found == Found::None || r.found == Found::Removed) return 0;
  const uint32_t ret = StopLive(r, handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|StopZORVEXLive|ret %u", ret);
  return ret;
}

uint32_t CancelZORVEXExposing(uint64_t handle) {
  return CancelThenStopCountdown(handle, "CancelZORVEXExposing",
                                 [](ZORBASE& camera, uint64_t h) { camera.CancelExposing(h); });
}

uint32_t CancelZORVEXExposingAndReadout(uint64_t handle) {
  return CancelThenStopCountdown(handle, "CancelZORVEXExposingAndReadout",
                                 [](ZORBASE& camera, uint64_t h) { camera.CancelExposingAndReadout(h); });
}

uint32_t GetZORVEXExposureRemaining(uint64_t handle) {
  const Record r = FindRecord(handle);
  if (!Serves(r) || IsZORVEXControlAvailable(handle, CONTROL_EXPOSETIME) != 0) return 0;
  return r.camera->ExposureRemaining(handle);
}

uint32_t SetZORVEXStreamMode(uint64_t handle, uint8_t mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXStreamMode|mode %u", mode);
  const Record r = FindRecord(handle);
  if (r.found == Found::None) return 0;
  if (!Serves(r)) return ZORVEX_ERROR;
  switch (mode) {
    case 0:
      StopZORVEXLive(handle);
      r.dev->streamMode = 1;
      break;
    case 1:
      CancelZORVEXExposingAndReadout(handle);
      r.dev->streamMode = 2;
      break;
    default:
      return ZORVEX_ERROR;
  }
  return static_cast<uint32_t>(r.camera->SetStreamMode(handle, mode));
}
