/*
 * Exercises the Win32-style calls on real threads and real time: events and waits, critical
 * sections, scaled clocks, debug output, recorded cues and the last error. Where exclusion or
 * per-thread state matters, a second thread does the probing and is joined before its result is
 * read. The clock tests change the time scale or the tick offset, which outlive a single call, so
 * each puts back 1.0 or 0 before it ends. RealClock is not scaled and serves as the yardstick for
 * the scaled calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/win32/hooks.h"
#include "platform/win32/kernel_objects.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using zv::platform::RealClock;

// The array order decides the results: index 0 is the auto-reset event, 1 the manual one, and 2
// the one created already signalled.
TEST(Events, WaitAnyReturnsLowestSignalledIndexAndConsumesAutoResetOnce) {
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE later = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  const HANDLE set[] = {automatic, manual, later};

  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(manual);
  SetEvent(automatic);
  // All three are signalled here, so the lowest index wins. Only the auto-reset event that
  // satisfied the wait is cleared, and the next wait moves on to index 1 though index 2 is set
  // too.
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 0);  // consumed here
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);  // manual stays set
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(manual);
  ResetEvent(later);
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_TIMEOUT);

  for (HANDLE h : set) EXPECT_TRUE(CloseHandle(h));
}

// The delay lets the wait normally begin before the set. The other order passes too, because an
// auto-reset event stays signalled until a wait takes it; the zero-time wait at the end shows that
// it was taken.
TEST(Events, InfiniteWaitWakesOnSetFromAnotherThread) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Events, StaleAndUnknownHandlesFail) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  HANDLE next = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(next, event);  // handle values are never reused
  CloseHandle(next);
}

// Two enters need two leaves. The tries run on other threads because the owner's own try would
// succeed by re-entrance, and the flag starts true so that a false can only come from a try.
TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<bool> other_got_it{true};
  std::thread([&] { other_got_it = TryEnterCriticalSection(&section) != FALSE; }).join();
  EXPECT_FALSE(other_got_it);
  LeaveCriticalSection(&section);
  std::thread([&] { other_got_it = TryEnterCriticalSection(&section) != FALSE; }).join();
  EXPECT_FALSE(other_got_it);
  LeaveCriticalSection(&section);
  std::thread([&] {
    other_got_it = TryEnterCriticalSection(&section) != FALSE;
    // The thread that got the section must leave it itself before it ends, or the section would be
    // deleted while owned.
    if (other_got_it) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(other_got_it);
  DeleteCriticalSection(&section);
}

// At scale 50 a Sleep(1000) takes about 20 ms of real time, and the lower bound of 19 leaves 1 ms
// for rounding.
TEST(Clock, TimeScaleShortensSleepButNotLibraryTime) {
  zv::platform::set_time_scale(50.0);
  // Read before the first tick, with its counterpart read after the last one, so this interval
  // encloses the ticks. That makes 50 times its length a true upper bound for them, plus 1 for
  // whole-millisecond counting.
  const auto outer_before = RealClock::now();
  const DWORD tick_before = timeGetTime();
  LARGE_INTEGER count_before, count_after, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count_before);
  const auto real_before = RealClock::now();
  Sleep(1000);
  const auto real_ms = std::chrono::duration<double, std::milli>(RealClock::now() - real_before).count();
  QueryPerformanceCounter(&count_after);
  const DWORD ticks = timeGetTime() - tick_before;
  const auto outer_ms = std::chrono::duration<double, std::milli>(RealClock::now() - outer_before).count();
  zv::platform::set_time_scale(1.0);

  // Shorter than the sleep asked for, however late a loaded machine wakes the thread; the library
  // time is the real time around it scaled.
  EXPECT_GE(real_ms, 19.0);
  EXPECT_LT(real_ms, 1000.0);
  EXPECT_GE(ticks, 1000u);
  EXPECT_LE(ticks, 50.0 * outer_ms + 1.0);
  const double counted_ms = double(count_after.QuadPart - count_before.QuadPart) * 1000.0 / double(frequency.QuadPart);
  EXPECT_GE(counted_ms, 1000.0);
}

// 5000 ms at scale 50 is 100 ms of real time; the lower bound allows 1 ms less.
TEST(Clock, TimedWaitFollowsTheScale) {
  zv::platform::set_time_scale(50.0);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const auto before = RealClock::now();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_TIMEOUT);
  const auto real_ms = std::chrono::duration<double, std::milli>(RealClock::now() - before).count();
  zv::platform::set_time_scale(1.0);
  EXPECT_GE(real_ms, 99.0);
  EXPECT_LT(real_ms, 5000.0);  // shorter than the wait asked for
  CloseHandle(event);
}

TEST(Clock, TickCountWrapsPast32Bits) {
  const DWORD now = timeGetTime();
  // Puts the clock 6 ms before the wrap: now plus this offset is 0xFFFFFFFA. A sleep of 20 ms from
  // there ends near 0x0000000E, and the 32-bit difference of the two is still 20.
  zv::platform::set_tick_offset(0xFFFFFFFFu - now - 5);
  const DWORD before_wrap = timeGetTime();
  Sleep(20);
  const DWORD after_wrap = timeGetTime();
  zv::platform::set_tick_offset(0);
  EXPECT_GT(before_wrap, 0xFFFFFF00u);
  EXPECT_LT(after_wrap, 0x100u);
  EXPECT_GE(DWORD(after_wrap - before_wrap), 20u);  // modular differences still measure time
}

TEST(DebugOutput, ReachesTheInstalledSinkOnly) {
  OutputDebugStringA("nobody listens");  // default sink discards
  {
    zv::test::LogCapture capture;
    OutputDebugStringA("first");
    // A null string must add no line, so the capture holds only "first".
    OutputDebugStringA(nullptr);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"first"});
  }
}

TEST(Cues, BeepAndMessageBoxAreRecordedAndReturnAtOnce) {
  // The records build up from call to call, so they are emptied first for the exact counts below
  // to hold.
  zv::platform::clear_recorded_cues();
  zv::test::LogCapture capture;
  const auto before = RealClock::now();
  EXPECT_TRUE(Beep(4000, 1000));
  EXPECT_EQ(MessageBoxA(nullptr, "firmware too old", "ZORVEX", MB_OK), IDOK);
  // The beep asks for 1000 ms; returning in under 500 shows that nothing waited for it or for an
  // answer to the message box.
  EXPECT_LT(RealClock::now() - before, 500ms);
  ASSERT_EQ(zv::platform::beeps().size(), 1u);
  EXPECT_EQ(zv::platform::beeps()[0].frequency, 4000u);
  ASSERT_EQ(zv::platform::message_boxes().size(), 1u);
  EXPECT_EQ(zv::platform::message_boxes()[0].text, "firmware too old");
  EXPECT_TRUE(capture.contains("firmware too old"));
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts non-zero, so that ERROR_SUCCESS can only have come from the new thread's own value.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
