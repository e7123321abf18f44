/*
 * Records each event the library sends through its callback and drives a started library for a
 * test. RecordEvent appends to one mutex-guarded list that grows for the life of the process; the
 * Events queries work on copies of it, and the waits poll those copies or the library's counters
 * until a condition holds. SetUp must come before Start, and Start before the waits. TearDown
 * undoes this in order: quit, wait for threads, release records, detach devices.
 */
#include "support/library_run.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/usb/usb_backend.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/hotplug.h"
#include "sdk/library_lifecycle.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {
namespace {

// Guards g_events: the library appends from the thread it runs the callback on while the test
// thread reads.
std::mutex g_mutex;
std::vector<Event> g_events;

// For a live or single-frame event with non-zero data, data is the address of a CallbackFrame,
// which is copied here, during the call. For other events the frame stays value-initialised and
// data is kept as a bare number.
uint32_t RecordEvent(uint64_t handle, uint32_t event, uint64_t param, uint64_t data) {
  const bool frame = (event == ZORVEX_EVENT_LIVE || event == ZORVEX_EVENT_SINGLE) && data != 0;
  const Event e{handle, event, param, data, frame ? *reinterpret_cast<const CallbackFrame*>(data) : CallbackFrame{}};
  std::lock_guard lock(g_mutex);
  g_events.push_back(e);
  return 0;
}

}  // namespace

void Events::Register(uint32_t mode) { ASSERT_EQ(SetZORVEXCallBack(RecordEvent, mode), ZORVEX_SUCCESS); }

// Hands out a copy, so callers walk the events without holding the lock that RecordEvent needs.
std::vector<Event> Events::All() {
  std::lock_guard lock(g_mutex);
  return g_events;
}

// The predicate runs on the copy after the lock is released, so it may itself call Events without
// deadlocking.
size_t Events::Count(const std::function<bool(const Event&)>& match) {
  const std::vector<Event> all = All();
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), match));
}

size_t Events::Count(uint32_t event) {
  return Count([event](const Event& e) { return e.event == event; });
}

size_t Events::LiveFrames() {
  return Count([](const Event& e) { return e.event == ZORVEX_EVENT_LIVE && e.param == ZORVEX_LIVE_FRAME; });
}

bool Events::NextLiveFrameOf(uint32_t w, uint32_t h, std::optional<uint32_t> bpp, std::chrono::milliseconds bound) {
  // The baseline is taken once, before the wait. With 5 live frames recorded now, a sixth of the
  // wrong size is passed over and a seventh of the right size ends the wait.
  const size_t seen = LiveFrames();
  return wait_until(
      [&] {
        size_t n = 0;
        for (const Event& e : All()) {
          if (e.event != ZORVEX_EVENT_LIVE || e.param != ZORVEX_LIVE_FRAME) continue;
          // ++n comes first in the condition so that live frames of other sizes are counted too;
          // otherwise n could not be compared with seen.
          if (++n > seen && e.frame.w == w && e.frame.h == h && (!bpp || e.frame.bpp == *bpp)) return true;
        }
        return false;
      },
      bound);
}

void LibraryRun::SetUp() {
  // The hot-plug cadence of 1 s takes 40 ms; the workers' 20 ms polls stay near a millisecond,
  // so that sixteen of them do not keep a sanitizer build busy.
  platform::set_time_scale(25);
  // Must be read before InstallTestDiscovery replaces the hooks, as UseLibraryDiscovery puts this
  // saved set back.
  library_discovery_ = discovery_hooks();
  InstallTestDiscovery();
}

void LibraryRun::TearDown() {
  ZORVEXQuit();
  // The records below are released only after this wait, since a running worker or the hot-plug
  // thread could still be using them.
  EXPECT_TRUE(wait_until([] { return RunningCallbackWorkers() == 0 && !HotPlugThreadRunning(); }));
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle != 0 || cydev[i].camera != nullptr) ReleaseZORVEXResourceOne(static_cast<int32_t>(i));
  devices_.clear();
  usb::UsbBus::instance().detach_all();
}

void LibraryRun::Start(bool automatic) {
  // Registered before InitZORVEXResource, so that events sent during the start are recorded too.
  Events::Register(1);
  SetZORVEXAutoDetectCamera(automatic ? 1 : 0);
  ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
}

std::shared_ptr<sim::SimDevice> LibraryRun::Plug(sim::DeviceSpec spec) {
  return Plug(sim::SimDevice::create(std::move(spec)));
}

std::shared_ptr<sim::SimDevice> LibraryRun::Plug(std::shared_ptr<sim::SimDevice> device) {
  device->plug();
  devices_.push_back(device);
  return device;
}

bool LibraryRun::WaitRounds(uint64_t rounds) {
  // With 7 rounds done and 2 asked for, the wait ends at 9 or later. A round already under way
  // counts as the first of them.
  const uint64_t target = HotPlugRounds() + rounds;
  return wait_until([&] { return HotPlugRounds() >= target; });
}

int32_t LibraryRun::WaitAdded(size_t n) {
  if (!wait_until([n] { return Events::Count(ZORVEX_CAMERA_ADDED) >= n; })) return -1;
  size_t seen = 0;
  for (const Event& e : Events::All()) {
    // For n = 2 the first ADDED event makes seen 1 and is skipped; the second makes it 2 and is
    // looked up by the address of the record's camid. If no record matches, later ADDED events are
    // tried, then -1 is returned.
    if (e.event != ZORVEX_CAMERA_ADDED || ++seen < n) continue;
    for (uint32_t i = 0; i < kDeviceRecords; ++i)
      if (e.param == EventAddress(cydev[i].camid)) return static_cast<int32_t>(i);
  }
  return -1;
}

void LibraryRun::UseLibraryDiscovery() { install_discovery_hooks(library_discovery_); }

// Writes the record's fields directly, without calling OpenZORVEX, so no camera is opened. The
// index is not checked and must be below kDeviceRecords.
void LibraryRun::MarkOpen(uint32_t index, uint8_t streamMode) {
  CyDev& d = cydev[index];
  d.streamMode = streamMode;
  d.status = ZORVEX_CAMERA_ADDED;
  d.isopen = 1;
}

}  // namespace zv::test
