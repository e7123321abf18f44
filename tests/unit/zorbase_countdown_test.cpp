// The exposure countdown against a stepped clock: the library clock is all but stopped and the
// tick count is set by hand, across the 32-bit wrap as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "camera/zorbase.h"
#include "platform/clock.h"
#include "platform/win32/win32.h"
#include "support/wait_until.h"

namespace {

constexpr uint64_t kHandle = 0;

class SteppedClock {
 public:
  SteppedClock() { zv::platform::set_time_scale(1e-9); }
  // timeGetTime reads `tick` from now on.
  void set(uint32_t tick) {
    zv::platform::set_tick_offset(0);
    zv::platform::set_tick_offset(tick - timeGetTime());
  }
};

class ZorbaseCountdown : public ::testing::Test {
 protected:
  // Starts a count of `ms` at tick `start`.
  void start(double ms, uint32_t start_tick) {
    clock.set(start_tick);
    cam->SetRemainingTimesLength(kHandle, ms * 1000.0);
    cam->StartRemainingTimesCount(kHandle);
  }
  uint32_t at(uint32_t tick) {
    clock.set(tick);
    return cam->ExposureRemaining(kHandle);
  }

  SteppedClock clock;
  std::unique_ptr<ZORBASE> cam = std::make_unique<ZORBASE>();
};

TEST_F(ZorbaseCountdown, TenSecondsFallFromHundredToZeroAndStop) {
  start(10000, 5000);
  EXPECT_EQ(at(5000), 100u);
  EXPECT_EQ(at(7500), 75u);
  EXPECT_EQ(at(14998), 0u);  // 2 ms left: still counting, under one percent
  EXPECT_EQ(cam->exposurecounting, 1);
  EXPECT_EQ(at(14999), 0u);  // 1 ms left ends it
  EXPECT_EQ(cam->exposurecounting, 0);
}

// An imager's series: the exposure is set once and each single is begun after the last one ended or
// was cancelled; every one of them counts down.
TEST_F(ZorbaseCountdown, EveryExposureOfTheSameSettingIsCounted) {
  start(10000, 0);
  EXPECT_EQ(at(10000), 0u);  // the first ended
  cam->StartRemainingTimesCount(kHandle);
  EXPECT_EQ(at(12500), 75u);
  cam->StopRemainingTimesCount(kHandle);  // cancelled
  EXPECT_EQ(at(12600), 0u);
  cam->StartRemainingTimesCount(kHandle);
  EXPECT_EQ(at(15100), 75u);
}

TEST_F(ZorbaseCountdown, ShortExposuresAreNeverCounted) {
  start(2999, 100);
  EXPECT_EQ(cam->exposurecounting, 0);
  EXPECT_EQ(at(100), 0u);
  start(3000, 100);
  EXPECT_EQ(at(100), 100u);
}

TEST_F(ZorbaseCountdown, ACountAcrossTheTickWrapStillEnds) {
  const uint32_t start_tick = 0xFFFFFFFFu - 4000;
  start(10000, start_tick);
  EXPECT_EQ(at(start_tick + 2500), 75u);
  EXPECT_EQ(at(start_tick + 5000), 50u);  // past the wrap
  EXPECT_EQ(at(start_tick + 9999), 0u);
  EXPECT_EQ(cam->exposurecounting, 0);
}

TEST_F(ZorbaseCountdown, StopEndsItAndANewLengthChangesThePercentageBase) {
  start(10000, 0);
  EXPECT_EQ(at(2500), 75u);
  cam->SetRemainingTimesLength(kHandle, 20000 * 1000.0);
  EXPECT_EQ(at(2500), 87u);
  cam->StopRemainingTimesCount(kHandle);
  EXPECT_EQ(at(2600), 0u);
}

TEST_F(ZorbaseCountdown, AnUnusableLengthNeverCounts) {
  for (double us : {std::nan(""), -5e6}) {
    start(us / 1000.0, 0);
    EXPECT_EQ(at(10), 0u) << us;
  }
}

// The frame API polls from a worker thread while the application starts and cancels.
TEST(ZorbaseCountdownThreads, AStopSeenByAPollingThread) {
  auto cam = std::make_unique<ZORBASE>();
  cam->SetRemainingTimesLength(kHandle, 60e6);
  cam->StartRemainingTimesCount(kHandle);
  std::atomic<bool> saw_counting{false};
  std::thread poller([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (cam->ExposureRemaining(kHandle) == 0) return;
      saw_counting = true;
    }
  });
  EXPECT_TRUE(zv::test::wait_until([&] { return saw_counting.load(); }));
  cam->StopRemainingTimesCount(kHandle);
  poller.join();
  EXPECT_EQ(cam->ExposureRemaining(kHandle), 0u);
}

}  // namespace
