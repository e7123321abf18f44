#include "camera/live_session.h"

#include <mutex>

#include "camera/frame_pipeline.h"
#include "camera/saturate.h"
#include "camera/told_record.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "transport/stream_port.h"

namespace zv {

StreamFormat StreamFormat::of_output(uint32_t width, uint32_t height, uint32_t output_bits) {
  return {width, height, whole_bytes(output_bits)};
}

int32_t LiveSession::ensure(const StreamFormat& format) {
  // The settings lock first, as the setters that call this hold it.
  std::lock_guard settings(camera_.settings_lock());
  std::lock_guard lock(lock_);
  StreamPort* port = camera_.stream_port();
  if (port == nullptr) {
    idle_locked();
    return -1;
  }
  if (format == format_ && running_locked()) {
    // The camera streams on and the reader with it: its next bytes are no frame's start, and what
    // it holds is dropped by the live read where the camera was told anything since.
    camera_.islive = 1;
    return 0;
  }
  // A reader set up anew hunts for the stream's next frame: what it delivers is of the camera's
  // settings as they stand.
  camera_.told().frames_from_now();
  format_ = format;
  // The port stops a running reader before it re-initialises it. A frame the port refuses is
  // refused again by the frame pipeline, so the reader starts all the same.
  if (port->init(format.width, format.height, format.bits, saturate_to<int32_t>(static_cast<double>(format.frame_bytes())),
                 camera_.GetChipMemoryLength()) != 0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitAsyZCamLive failed for %u x %u at %u bits", camera_.log_tag(),
                      format.width, format.height, format.bits);
  if (!port->begin()) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the stream reader did not start", camera_.log_tag());
    idle_locked();
    return -1;
  }
  camera_.islive = 1;
  return 0;
}

bool LiveSession::serves(const StreamFormat& format) const {
  std::lock_guard lock(lock_);
  return format == format_ && camera_.islive == 1 && running_locked();
}

bool LiveSession::stop() {
  std::lock_guard lock(lock_);
  StreamPort* port = camera_.stream_port();
  const bool stopped = port == nullptr || port->stop();
  idle_locked();
  return stopped;
}

bool LiveSession::stop_reader() {
  std::lock_guard lock(lock_);
  StreamPort* port = camera_.stream_port();
  const bool stopped = port == nullptr || port->stop();
  camera_.islive = 0;
  return stopped;
}

void LiveSession::end_live() { camera_.islive = 0; }

void LiveSession::arm() { camera_.flagquit = 0; }

void LiveSession::disarm() { camera_.flagquit = 1; }

bool LiveSession::running() const {
  std::lock_guard lock(lock_);
  return running_locked();
}

StreamFormat LiveSession::format() const {
  std::lock_guard lock(lock_);
  return format_;
}

bool LiveSession::running_locked() const {
  const StreamPort* port = camera_.stream_port();
  return port != nullptr && (port->live() || port->thread_running());
}

void LiveSession::idle_locked() {
  camera_.islive = 0;
  camera_.flagquit = 1;
}

}  // namespace zv
