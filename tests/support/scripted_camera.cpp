/*
 * Plays back scripted results for frame reads and the exposure countdown. A frame read is noted
 * and counted, waits while its kind is held, and only then takes its next result, so a script
 * replaced during a hold still governs the held read. One mutex guards the scripts and the
 * countdown; the holds and counters are atomics, which a test thread can change or poll without
 * it.
 */
#include "support/scripted_camera.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "sdk/device_table.h"

namespace zv::test {
namespace {

constexpr auto kHoldBound = std::chrono::seconds(2);

// A negative index counts as gone, which also keeps it from being used as a subscript of cydev.
bool RecordGone(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 || cydev[index].gone != 0;
}

}  // namespace

void ScriptedCamera::script_single(std::vector<int32_t> results, int32_t then) {
  std::lock_guard lock(script_mutex_);
  // Replaces the whole script: results not yet taken from the earlier one are dropped.
  single_ = {{results.begin(), results.end()}, then};
}

void ScriptedCamera::script_live(std::vector<int32_t> results, int32_t then) {
  std::lock_guard lock(script_mutex_);
  live_ = {{results.begin(), results.end()}, then};
}

void ScriptedCamera::script_remaining(std::vector<uint32_t> values, uint32_t then) {
  std::lock_guard lock(script_mutex_);
  remaining_.assign(values.begin(), values.end());
  remaining_then_ = then;
}

void ScriptedCamera::wait_while_held(const std::atomic<bool>& hold, uint64_t handle) {
  if (!hold) return;
  ++reads_held;
  const auto deadline = std::chrono::steady_clock::now() + kHoldBound;
  while (hold && !RecordGone(handle) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  --reads_held;
}

int32_t ScriptedCamera::read(Script& script, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                             uint8_t* buffer) {
  int32_t result = 0;
  {
    // The lock covers only the taking of the result, so filling a frame does not block a thread
    // that sets a script.
    std::lock_guard lock(script_mutex_);
    result = script.results.empty() ? script.then : script.results.front();
    if (!script.results.empty()) script.results.pop_front();
  }
  *w = frame_w;
  *h = frame_h;
  *bpp = frame_bpp;
  *channels = frame_channels;
  // A failed read still reports the shape, but leaves the buffer untouched and uses up no frame
  // number.
  if (result != 0) return result;
  // Numbers start at 1. With the default 8 x 4 shape at 8 bits a row is 32 / 4 = 8 bytes, and the
  // rows of the first frame hold 1, 2, 3 and 4.
  const uint32_t n = ++delivered_;
  const size_t row = frame_bytes() / frame_h;
  for (uint32_t r = 0; r < frame_h; ++r) std::memset(buffer + r * row, static_cast<int>((n + r) & 0xFF), row);
  return 0;
}

int32_t ScriptedCamera::GetSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                       uint8_t* buffer) {
  note("GetSingleFrame");
  ++single_reads;
  wait_while_held(hold_single_, handle);
  return read(single_, w, h, bpp, channels, buffer);
}

int32_t ScriptedCamera::GetLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer) {
  note("GetLiveFrame");
  ++live_reads;
  wait_while_held(hold_live_, handle);
  const int32_t result = read(live_, w, h, bpp, channels, buffer);
  // The second note closes a bracket: an operation noted by another thread during the read lands
  // between the two.
  note("GetLiveFrame done");
  return result;
}

uint32_t ScriptedCamera::ExposureRemaining(uint64_t) {
  note("ExposureRemaining");
  std::lock_guard lock(script_mutex_);
  if (remaining_.empty()) return remaining_then_;
  const uint32_t value = remaining_.front();
  remaining_.pop_front();
  return value;
}

int32_t ScriptedCamera::BeginSingleExposure(uint64_t) { return record("BeginSingleExposure", ""); }

}  // namespace zv::test
