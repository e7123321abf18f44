// The single and live frame reads. Each marks its record for its whole length (RecordRead) and
// hands the camera outputs of its own, so that a caller's pointer is written only after the
// camera filled the value and never when it is null.
#include "sdk/frame_reads.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "camera/read_bound.h"
#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/clock.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "sdk/callback_workers.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "sdk/webcam_feed.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;

constexpr int32_t kFailed = -1;  // ZORVEX_ERROR as the camera's reads answer it
constexpr DWORD kExposurePollMs = 20;
constexpr DWORD kRetryPauseMs = 2;
// Failed reads of one single frame are retried this long, from the first attempt of the call and
// from when the frame can come.
constexpr uint32_t kSingleGiveUpMs = 60000;
// Frame ends a stream may let pass before a single's frame: a reader's first (it hunts for a
// frame's end) and a frame a stream restart cut short, which takes the next one with it. More are
// frames that do not fit, which must not hold the read for ever.
constexpr uint64_t kMostFrameEndsLetPass = 2;
// Longer waits than this are not told apart by the modular tick count.
constexpr uint64_t kLongestWaitMs = 0x7FFFFFFF - kSingleGiveUpMs;

// When a single read gives up: 60 s after its first attempt, and never before 60 s after the frame
// it waits for can come, later by what the camera postponed its first attempt (a camera that
// starts its exposure with the frame call: every attempt asks an exposure again, and the first is
// the one the read waits for). Ticks are modular, so a read across the 32-bit wrap still ends.
class GiveUp {
 public:
  GiveUp(DWORD start, const zv::SingleDue& due) : start_(start), due_(due) {}

  // Milliseconds from `now` until the read gives up, 0 once it has. `spoilt`: the frames a change
  // spoilt, read and dropped before the frame; `frame_ends_let_pass`: the stream port's count
  // now. An exposure each.
  uint32_t left(DWORD now, uint32_t spoilt, uint64_t frame_ends_let_pass) const {
    const uint32_t after_first_attempt = remaining(now, start_, kSingleGiveUpMs);
    if (!due_.noted) return after_first_attempt;
    const uint64_t let_pass = std::min(frame_ends_let_pass - due_.frame_ends_let_pass, kMostFrameEndsLetPass);
    const uint64_t frame_ms =
        std::min(uint64_t{due_.exposure_ms} * (1 + let_pass + spoilt) + postponed_ms_, kLongestWaitMs);
    return std::max(after_first_attempt, remaining(now, due_.begun_ms, frame_ms + kSingleGiveUpMs));
  }
  DWORD start() const { return start_; }
  // What the camera postponed an attempt by; only the first postponement counts.
  void note_postponed(uint32_t ms) {
    if (postponed_ms_ == 0) postponed_ms_ = ms;
  }

 private:
  // What is left of `span` ms from `from`.
  static uint32_t remaining(DWORD now, DWORD from, uint64_t span) {
    const DWORD since = now - from;
    return since >= span ? 0 : static_cast<uint32_t>(span - since);
  }

  DWORD start_;
  zv::SingleDue due_;
  uint32_t postponed_ms_ = 0;
};

// What the camera writes about a frame; handed back to the caller where it gave a place.
struct FrameShape {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;

  void hand_back(uint32_t* cw, uint32_t* ch, uint32_t* cbpp, uint32_t* cchannels) const {
    if (cw != nullptr) *cw = w;
    if (ch != nullptr) *ch = h;
    if (cbpp != nullptr) *cbpp = bpp;
    if (cchannels != nullptr) *cchannels = channels;
  }
};

void ClearChangeFlags(ZORBASE& camera) {
  for (std::atomic<uint8_t>* flag :
       {&camera.isexposureupdate, &camera.isgainupdate, &camera.iswbupdate, &camera.isoffsetupdate,
        &camera.isbitsupdate, &camera.isspeedupdate, &camera.isresolutionupdate, &camera.isusbtrafficupdate})
    *flag = 0;
}

// The read ends without a frame: the record no longer serves it (closed, removed, another
// camera), or the camera's device is gone (unplugged, whether or not anything has noticed yet).
bool CameraLost(const zv::api::Record& r, uint64_t handle) {
  if (r.same_generation() && zv::RecordServes(*r.dev) && r.camera->deviceOpen(handle)) return false;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|CameraStatus:Camera LOSE, error out");
  return true;
}

// Until the exposure's countdown is over, or no frame can come of it.
void WaitForExposure(const zv::api::Record& r, uint64_t handle) {
  while (GetZORVEXExposureRemaining(handle) != 0) {
    if (r.camera->flagquit.load() != 0 || CameraLost(r, handle)) return;
    Sleep(kExposurePollMs);
  }
}

// Attempts at one frame until the camera delivers it, quits, refuses singles, is lost, or the call
// gives up. Each attempt waits no longer than the time left to the give-up, which is checked when
// it returns; every failure pauses 2 ms. False when the call must end without reading further
// frames.
bool ReadOneFrame(const zv::api::Record& r, uint64_t handle, GiveUp& give_up, FrameShape& shape,
                  uint8_t* buffer, int32_t& result) {
  ZORBASE& camera = *r.camera;
  const zv::StreamPort& port = r.dev->port;
  const auto left = [&] { return give_up.left(timeGetTime(), camera.badframenum.load(), port.frame_ends_let_pass()); };
  // A frame the reader is putting together when the give-up comes is waited for while it arrives.
  zv::FrameArrival arriving;
  for (;;) {
    if (CameraLost(r, handle)) {
      result = kFailed;
      return false;
    }
    // No frame can come: the read ends now, and the camera's live state is left as it is.
    if (camera.refuses_single("GetSingleFrame")) {
      result = kFailed;
      return false;
    }
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|GetSingleFrame start");
    {
      const zv::ReadBoundScope bound(camera.read_bound(), left());
      result = camera.GetSingleFrame(handle, &shape.w, &shape.h, &shape.bpp, &shape.channels, buffer);
      give_up.note_postponed(camera.read_bound().postponed());
    }
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|GetSingleFrame ret %d", result);
    if (result == 0) return true;
    const auto now = zv::platform::RealClock::now();
    if (left() != 0) {
      arriving.note(now, port.raw_data_len());
    } else if (!arriving.on_its_way(now, port.raw_data_len())) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|no frame %u ms after the first attempt, given up",
                        static_cast<uint32_t>(timeGetTime() - give_up.start()));
      zv::SendCallbackEvent(handle, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_TIMEOUT, 0);
      return false;
    }
    // Another thread may be queueing the frame: the pause leaves it the core on a sped-up clock too.
    zv::platform::poll_pause_ms(kRetryPauseMs);
    if (camera.flagquit.load() != 0) return true;
  }
}

// The record found for a read: open, and of the request's generation when one is given.
bool ServesRead(const zv::api::Record& r, std::optional<uint32_t> generation) {
  return r.found == zv::api::Found::Open && (!generation || r.generation == *generation);
}

}  // namespace

namespace zv {

void NoteSingleBegun(CyDev& d, uint64_t frame_ends_let_pass) {
  const double exposure_us = d.exposureUs.load();
  // NaN, negative or none: no exposure to wait for beyond the read's own minute.
  const uint32_t exposure_ms = exposure_us > 0.0 ? saturate_to<uint32_t>(std::ceil(exposure_us / 1000.0)) : 0;
  const SingleDue due{.noted = true, .begun_ms = timeGetTime(), .exposure_ms = exposure_ms,
                      .frame_ends_let_pass = frame_ends_let_pass};
  std::lock_guard lock(d.singleDueLock);
  d.singleDue = due;
}

void AnnounceJob(CyDev& d, const CallbackJob& job, uint32_t event, uint64_t code) {
  std::lock_guard announce(RecordEventLock(d));
  {
    std::lock_guard lock(d.requestLock);
    if (d.requestPosts == job.post) {
      CallbackFrame& f = d.callbackFrame;
      f.w = job.frame.w;
      f.h = job.frame.h;
      f.bpp = job.frame.bpp;
      f.channels = job.frame.channels;
    }
  }
  const CallbackFrame seen = job.frame;
  SendCallbackEvent(seen.handle, event, code, EventAddress(&seen));
}

}  // namespace zv

namespace {

// The live read behind both live entry points; `job` when it serves a callback request.
int32_t ReadLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer,
                      zv::CallbackJob* job) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (!ServesRead(r, job != nullptr ? std::optional<uint32_t>(job->generation) : std::nullopt)) return kFailed;
  CyDev& d = *r.dev;
  const zv::RecordRead read(d, zv::ReadKind::Live);
  if (!read.ok()) return kFailed;
  if (job != nullptr && !zv::JobPending(d, *job, ZORVEX_EVENT_LIVE)) return kFailed;
  ZORBASE& camera = *r.camera;
  FrameShape shape;
  const int32_t result = camera.GetLiveFrame(handle, &shape.w, &shape.h, &shape.bpp, &shape.channels, buffer);
  shape.hand_back(w, h, bpp, channels);
  if (result != 0) return result;
  ClearChangeFlags(camera);
  if (d.vcamOn.load() != 0 && camera.isvcam != 0)
    zv::PlayToWebcam(handle, camera, buffer, shape.w, shape.h, shape.bpp, shape.channels);
  if (job != nullptr) zv::AnnounceJob(d, *job, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME);
  return 0;
}

}  // namespace

int32_t GetZORVEXSingleFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer, std::optional<uint32_t> generation) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (!ServesRead(r, generation)) return kFailed;
  const zv::RecordRead read(*r.dev, zv::ReadKind::Single);
  if (!read.ok()) return kFailed;
  ZORBASE& camera = *r.camera;
  WaitForExposure(r, handle);

  zv::SingleDue due;
  {
    // Taken: a later read without a begin of its own waits for no frame of this one.
    std::lock_guard lock(r.dev->singleDueLock);
    due = std::exchange(r.dev->singleDue, zv::SingleDue{});
  }
  FrameShape shape;
  int32_t result = kFailed;
  uint32_t readnum = 0;
  GiveUp give_up(timeGetTime(), due);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|readnum %u badframenum %u ret %d flagquit %u",
                    readnum, camera.badframenum.load(), result, camera.flagquit.load());
  // The frames a parameter change spoilt are read into the same buffer and dropped.
  while (camera.flagquit.load() == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|Enter While Loop");
    if (!ReadOneFrame(r, handle, give_up, shape, buffer, result)) break;
    ++readnum;
    if (result != kFailed)
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|readnum %u badframenum %u flagquit %u", readnum,
                        camera.badframenum.load(), camera.flagquit.load());
    if (readnum > camera.badframenum.load()) break;
  }
  ClearChangeFlags(camera);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXSingleFrame|ret %d w %u h %u bpp %u channels %u", result,
                    shape.w, shape.h, shape.bpp, shape.channels);
  shape.hand_back(w, h, bpp, channels);
  return result;
}

int32_t GetZORVEXLiveFrameInternal(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer) {
  return ReadLiveFrame(handle, w, h, bpp, channels, buffer, nullptr);
}

int32_t GetZORVEXLiveFrameForJob(zv::CallbackJob& job) {
  CallbackFrame& f = job.frame;
  return ReadLiveFrame(f.handle, &f.w, &f.h, &f.bpp, &f.channels, f.buffer, &job);
}
