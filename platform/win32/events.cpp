// Events and waits. One mutex and condition variable serve every event: a wait on several
// events then needs no per-event bookkeeping, and the lowest-index rule is a simple scan.
#include <condition_variable>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/kernel_objects.h"

namespace zv::platform {
namespace {

// Allocated once and never deleted, so the mutex stays valid for threads that still wait or signal
// while static destructors run at exit.
std::mutex& event_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& event_changed() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

class Event : public KernelObject {
 public:
  Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}
  bool manual_reset_;
  bool signalled_;  // guarded by event_mutex()
};

// Under event_mutex: index of the satisfied wait, or -1.
int satisfied_index(const std::vector<std::shared_ptr<Event>>& events, bool wait_all) {
  // All events are checked before any is consumed, so a failed attempt leaves auto-reset events
  // signalled for other waiters. Success reports index 0, not a particular event.
  if (wait_all) {
    for (const auto& e : events)
      if (!e->signalled_) return -1;
    for (const auto& e : events)
      if (!e->manual_reset_) e->signalled_ = false;
    return 0;
  }
  // With event 0 clear and events 1 and 2 signalled, this returns 1 and clears event 1 if it is
  // auto-reset; event 2 stays signalled for a later wait.
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->signalled_) {
      if (!events[i]->manual_reset_) events[i]->signalled_ = false;
      return static_cast<int>(i);
    }
  }
  return -1;
}

BOOL set_state(HANDLE handle, bool signalled) {
  auto event = resolve_as<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(event_mutex());
    event->signalled_ = signalled;
  }
  // Waiters for different events share one condition variable, so waking just one could pick a
  // thread whose event did not change. The state changed under the mutex, so a waiter cannot miss
  // it between its scan and its sleep.
  if (signalled) event_changed().notify_all();
  return TRUE;
}

}  // namespace
}  // namespace zv::platform

using namespace zv::platform;

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
  return register_kernel_object(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return set_state(event, true); }

BOOL ResetEvent(HANDLE event) { return set_state(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Event>> events;
  events.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The shared pointer keeps the event alive through the wait even if another thread closes its
    // handle. A handle to another kind of object also gives null here.
    auto event = resolve_as<Event>(handles[i]);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    events.push_back(std::move(event));
  }
  // Fixed once before the loop, so wake-ups caused by other events do not restart the timeout.
  const auto deadline = real_deadline_after_ms(milliseconds);
  std::unique_lock lock(event_mutex());
  for (;;) {
    const int index = satisfied_index(events, waitAll != FALSE);
    if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    if (milliseconds == INFINITE) {
      event_changed().wait(lock);
    } else if (event_changed().wait_until(lock, deadline) == std::cv_status::timeout) {
      // An event may be set between the timeout and the mutex being retaken, so one last scan
      // prefers it to WAIT_TIMEOUT.
      const int last = satisfied_index(events, waitAll != FALSE);
      return last >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(last) : WAIT_TIMEOUT;
    }
  }
}

BOOL CloseHandle(HANDLE handle) {
  if (!unregister_kernel_object(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
