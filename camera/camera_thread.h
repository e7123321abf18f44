// A thread that belongs to a camera object: started by it, asked to stop, and waited for with a
// bound before the camera goes. The body gets a StopToken whose sleep wakes at once on a stop
// request, so an exposure wait never holds up a release for its whole length. Start, stop and
// join may come from different threads (the application's and the release's).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zv {

class StopToken {
 public:
  struct State;
  explicit StopToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool stop_requested() const;
  // Sleeps `ms` library milliseconds or until a stop is requested; true when the time ran out
  // without a stop request.
  bool sleep_ms(double ms) const;

 private:
  std::shared_ptr<State> state_;
};

class CameraThread {
 public:
  using Body = std::function<void(const StopToken&)>;

  CameraThread() = default;
  // Requests a stop and waits kDestructorBoundMs; a thread still running then is logged and
  // waited for without bound: its body holds the object that owns this slot, so it is never
  // left to run on after it. The teardown keeps a camera whose thread overran instead.
  ~CameraThread();
  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;

  // Starts `body` on a new thread. False (nothing started) while an earlier body still runs,
  // while the slot is closed, or when the system has no thread to give.
  bool start(const char* name, Body body);
  // A closed slot starts nothing until it is opened again; checked under the lock of the start,
  // so a start either comes first (and is stopped with the rest) or finds the slot closed.
  void close();
  void open();
  void request_stop();
  // True when no body runs (any earlier one is joined). Otherwise waits up to `bound_ms`
  // milliseconds (a handshake bound: never less real time, whatever the clock's scale) for it to
  // end; false when it did not.
  bool join(uint32_t bound_ms);
  bool join_until(std::chrono::steady_clock::time_point deadline);
  bool running() const;

  static constexpr uint32_t kDestructorBoundMs = 2000;

 private:
  mutable std::mutex mutex_;  // guards the three below, never held while waiting
  std::shared_ptr<StopToken::State> state_;
  std::thread thread_;
  const char* name_ = "";
  bool closed_ = false;
};

// The threads of one camera object. A family starts each of its threads in a slot of its own.
class CameraThreads {
 public:
  static constexpr size_t kSlots = 4;

  CameraThread& operator[](size_t slot) { return threads_.at(slot); }
  void request_stop();
  // Closes every slot (see CameraThread::close) / opens them again.
  void close();
  void open();
  bool running() const;
  // Waits for every slot within one shared bound; true when all have ended.
  bool join(uint32_t bound_ms);

 private:
  std::array<CameraThread, kSlots> threads_;
};

}  // namespace zv
