// The camera thread helper and ZORBASE::quiesce: a stop request wakes a sleeping body at once, a
// join waits only as long as its bound, and a camera's threads end before it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "camera/camera_thread.h"
#include "support/clock_fixture.h"
#include "support/profile_camera.h"
#include "support/wait_until.h"

namespace {

using zv::CameraThread;
using zv::StopToken;
using zv::test::wait_until;

// A body held in a loop that ignores stop requests until the test lets it go.
struct Stubborn {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  CameraThread::Body body() {
    return [this](const StopToken&) {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
  }
};

class CameraThreadTest : public zv::test::ClockTest {};

TEST_F(CameraThreadTest, StopWakesASleepingBodyLongBeforeItsSleepEnds) {
  CameraThread thread;
  std::atomic<int> woken{-1};
  ASSERT_TRUE(thread.start("exposure", [&](const StopToken& stop) { woken = stop.sleep_ms(3600 * 1000.0) ? 0 : 1; }));
  EXPECT_TRUE(thread.running());
  thread.request_stop();
  EXPECT_TRUE(thread.join(5000));
  EXPECT_EQ(woken, 1) << "the sleep ended by the stop, not by its time";
  EXPECT_FALSE(thread.running());
  EXPECT_TRUE(thread.join(0)) << "nothing left to wait for";
}

TEST_F(CameraThreadTest, SleepRunsItsTimeWithoutAStopAndTheThreadCanBeStartedAgain) {
  set_scale(100);
  CameraThread thread;
  std::atomic<bool> slept{false};
  // The joins' bound is 30 s of real time at this scale: far above a finished body's exit, even
  // on a loaded machine.
  constexpr uint32_t kJoinMs = 3'000'000;
  ASSERT_TRUE(thread.start("exposure", [&](const StopToken& stop) { slept = stop.sleep_ms(50); }));
  EXPECT_TRUE(thread.join(kJoinMs));
  EXPECT_TRUE(slept);
  std::atomic<bool> second{false};
  ASSERT_TRUE(thread.start("exposure", [&](const StopToken& stop) { second = !stop.stop_requested(); }));
  EXPECT_TRUE(thread.join(kJoinMs));
  EXPECT_TRUE(second) << "a new run starts without the last run's stop request";
}

TEST_F(CameraThreadTest, JoinGivesUpAtItsBoundAndAStartWaitsForTheRunningBody) {
  set_scale(100);
  CameraThread thread;
  Stubborn stubborn;
  ASSERT_TRUE(thread.start("stubborn", stubborn.body()));
  ASSERT_TRUE(wait_until([&] { return stubborn.started.load(); }));
  thread.request_stop();
  EXPECT_FALSE(thread.join(100));
  EXPECT_TRUE(thread.running());
  EXPECT_FALSE(thread.start("second", [](const StopToken&) {}));
  stubborn.release = true;
  EXPECT_TRUE(thread.join(3'000'000));  // 30 s at this scale: far above a released body's exit
}

// Stop and join from two threads at once, as the application and a release may.
TEST_F(CameraThreadTest, StopAndJoinFromTwoThreadsAtOnce) {
  CameraThread thread;
  ASSERT_TRUE(thread.start("exposure", [](const StopToken& stop) {
    while (!stop.stop_requested()) stop.sleep_ms(1);
  }));
  std::atomic<int> joined{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i)
    callers.emplace_back([&] {
      thread.request_stop();
      if (thread.join(5000)) ++joined;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(joined, 2);
  EXPECT_FALSE(thread.running());
}

TEST_F(CameraThreadTest, QuiesceRaisesFlagquitAndEndsTheCamerasThreads) {
  set_scale(100);
  auto cam = std::make_unique<zv::test::ProfileCamera>();
  std::atomic<int> ended{0};
  auto waiting = [&](const StopToken& stop) {
    stop.sleep_ms(3600 * 1000.0);
    ++ended;
  };
  ASSERT_TRUE(cam->threads()[0].start("exposure", waiting));
  ASSERT_TRUE(cam->threads()[1].start("cooler", waiting));
  cam->flagquit = 0;
  EXPECT_TRUE(cam->quiesce(5000));
  EXPECT_EQ(cam->flagquit, 1);
  EXPECT_EQ(ended, 2);

  Stubborn stubborn;
  ASSERT_TRUE(cam->threads()[2].start("stubborn", stubborn.body()));
  EXPECT_FALSE(cam->quiesce(50)) << "a thread that does not end is reported";
  stubborn.release = true;
  EXPECT_TRUE(cam->quiesce(5000));
}

// Shut by a teardown, a camera starts no thread until it is admitted again (a new opening).
TEST_F(CameraThreadTest, AShutCameraStartsNoThreadUntilItIsAdmittedAgain) {
  auto cam = std::make_unique<zv::test::ProfileCamera>();
  EXPECT_TRUE(cam->shut_threads(5000));
  EXPECT_FALSE(cam->threads()[0].start("exposure", [](const StopToken&) {}));
  EXPECT_FALSE(cam->threads_running());
  EXPECT_TRUE(cam->quiesce(5000)) << "a family's own stop does not reopen the slots";
  EXPECT_FALSE(cam->threads()[1].start("exposure", [](const StopToken&) {}));
  cam->admit_threads();
  std::atomic<bool> ran{false};
  ASSERT_TRUE(cam->threads()[0].start("exposure", [&](const StopToken&) { ran = true; }));
  EXPECT_TRUE(cam->quiesce(5000));
  EXPECT_TRUE(ran);
}

// An exposure begun on another thread races the shut: either its thread starts first and is
// stopped and joined by the shut, or it finds the camera shut. After the shut nothing runs.
TEST_F(CameraThreadTest, AStartRacingTheShutNeverOutlivesIt) {
  for (int round = 0; round < 50; ++round) {
    auto cam = std::make_unique<zv::test::ProfileCamera>();
    std::atomic<bool> go{false};
    std::thread starter([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20; ++i)
        cam->threads()[0].start("exposure", [](const StopToken& stop) { stop.sleep_ms(3600 * 1000.0); });
    });
    go = true;
    EXPECT_TRUE(cam->shut_threads(5000));
    const bool running_after_shut = cam->threads_running();
    starter.join();
    EXPECT_FALSE(running_after_shut);
    EXPECT_FALSE(cam->threads_running()) << "round " << round;
  }
}

// A thread that overruns the destructor's bound is waited for, never detached while it still
// runs in the object that owns it.
TEST_F(CameraThreadTest, TheDestructorWaitsForAThreadPastItsBoundInsteadOfLeavingIt) {
  set_scale(1000);  // the destructor's bound passes in a few real milliseconds
  std::atomic<bool> ended{false};
  Stubborn stubborn;
  std::thread releaser;
  {
    CameraThread thread;
    ASSERT_TRUE(thread.start("stubborn", [&](const StopToken& stop) {
      stubborn.body()(stop);
      ended = true;
    }));
    ASSERT_TRUE(wait_until([&] { return stubborn.started.load(); }));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the bound, not a sync
      stubborn.release = true;
    });
  }
  EXPECT_TRUE(ended) << "the destructor returned only after the body had ended";
  releaser.join();
}

TEST_F(CameraThreadTest, ACameraStopsItsThreadsBeforeItGoes) {
  auto cam = std::make_unique<zv::test::ProfileCamera>();
  std::atomic<bool> ended{false};
  ASSERT_TRUE(cam->threads()[0].start("exposure", [&](const StopToken& stop) {
    stop.sleep_ms(3600 * 1000.0);
    ended = true;
  }));
  cam.reset();
  EXPECT_TRUE(ended);
}

}  // namespace
