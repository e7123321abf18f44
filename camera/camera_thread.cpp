/*
 * Runs a body on a thread and tracks it through a state block shared by the slot, the token and
 * the thread. A stop request sets `stop` and wakes the body's sleep; the thread sets `ended` when
 * the body returns, and joiners wait for that before touching std::thread. Where both locks are
 * held, the slot's mutex is taken before the state's.
 */
#include "camera/camera_thread.h"

#include <condition_variable>
#include <system_error>

#include "platform/clock.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {

// Made anew for each start, so neither flag is ever cleared and an old stop request cannot reach a
// later body.
struct StopToken::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool ended = false;
};

bool StopToken::stop_requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->stop;
}

bool StopToken::sleep_ms(double ms) const {
  const auto deadline = platform::RealClock::now() + platform::real_duration_of_ms(ms);
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before the first wait, so a stop already requested returns false at
  // once, even for 0 ms.
  return !state_->changed.wait_until(lock, deadline, [&] { return state_->stop; });
}

CameraThread::~CameraThread() {
  request_stop();
  if (join(kDestructorBoundMs)) return;
  std::lock_guard lock(mutex_);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CameraThread|~CameraThread|%s did not end in %u ms, waiting for it", name_,
                    kDestructorBoundMs);
  if (thread_.joinable()) thread_.join();
}

bool CameraThread::start(const char* name, Body body) {
  // Reaps a body that has already ended; assigning to a std::thread that is still joinable would
  // terminate the process.
  if (!join(0)) return false;
  auto state = std::make_shared<StopToken::State>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CameraThread|start|%s: the camera is shut, not started", name);
    return false;
  }
  if (thread_.joinable()) return false;  // another caller started one meanwhile
  try {
    thread_ = std::thread([state, body = std::move(body)] {
      body(StopToken(state));
      std::lock_guard ended(state->mutex);
      state->ended = true;
      state->changed.notify_all();
    });
  } catch (const std::system_error&) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CameraThread|start|%s: no thread", name);
    return false;
  }
  // Set only once the thread exists and under the same lock, so other callers see thread and state
  // as a pair.
  state_ = std::move(state);
  name_ = name;
  return true;
}

void CameraThread::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void CameraThread::open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

void CameraThread::request_stop() {
  std::shared_ptr<StopToken::State> state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
  }
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->stop = true;
  state->changed.notify_all();
}

bool CameraThread::join(uint32_t bound_ms) { return join_until(platform::handshake_deadline_after_ms(bound_ms)); }

bool CameraThread::join_until(std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<StopToken::State> state;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return true;
    // The copy lets the wait run without the slot's mutex, so request_stop can still get through.
    state = state_;
  }
  {
    std::unique_lock lock(state->mutex);
    if (!state->changed.wait_until(lock, deadline, [&] { return state->ended; })) return false;
  }
  // If the slot was restarted during the wait, state_ is the newer body's, and joining that one
  // would ignore the deadline.
  std::lock_guard lock(mutex_);
  // The body has returned, so this join is immediate; another joiner may have been first.
  if (state_ == state && thread_.joinable()) thread_.join();
  return true;
}

bool CameraThread::running() const {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return false;
  std::lock_guard ended(state_->mutex);
  return !state_->ended;
}

void CameraThreads::request_stop() {
  for (CameraThread& t : threads_) t.request_stop();
}

void CameraThreads::close() {
  for (CameraThread& t : threads_) t.close();
}

void CameraThreads::open() {
  for (CameraThread& t : threads_) t.open();
}

bool CameraThreads::running() const {
  for (const CameraThread& t : threads_)
    if (t.running()) return true;
  return false;
}

bool CameraThreads::join(uint32_t bound_ms) {
  const auto deadline = platform::handshake_deadline_after_ms(bound_ms);
  bool all = true;
  // join_until stands left of && so that later slots are still joined after one fails. With a
  // bound of 100 ms, a first slot that takes 80 leaves 20 for the others.
  for (CameraThread& t : threads_) all = t.join_until(deadline) && all;
  return all;
}

}  // namespace zv
