// The DOGWOOD long-exposure timer on the scaled clock: sensor register 0 is switched to 16
// 100 ms into an exposure above 3 s and back to 0 2.6 s before it ends or at once on a cancel;
// one timer per camera; a close or an unplug ends it before the camera goes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "e2e/dogwood_rig.h"
#include "platform/clock.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::DogwoodCamera;
using Writes = std::vector<std::pair<uint8_t, double>>;

std::vector<uint8_t> values(const Writes& writes) {
  std::vector<uint8_t> out;
  for (const auto& w : writes) out.push_back(w.first);
  return out;
}

constexpr double kSlackMs = 400.0;  // library ms a timer write may come late
// The timer counts whole milliseconds of timeGetTime while the writes are stamped in microseconds,
// so a wait of n ms can show as up to one millisecond less between two stamps.
constexpr double kTickMs = 1.0;

class DogwoodTimer : public DogwoodCamera {
 protected:
  // Opens the model at `scale` and starts an exposure of `seconds`; the library time before it.
  // At 2 the slack below (kSlackMs) is 200 ms of real time, more than a loaded machine's wake-ups.
  int64_t Expose(const char* model, double seconds, double scale = 2) {
    Open(model, scale);
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, seconds * 1e6), ZORVEX_SUCCESS);
    const int64_t before = zv::platform::now_us();
    EXPECT_EQ(camera().BeginSingleExposure(handle_), 0);
    return before;
  }
  bool TimerEnds() {
    return zv::test::wait_until([&] { return !camera().exposure_thread_running(); });
  }
  bool Sixteen(int64_t since) {
    return zv::test::wait_until([&] {
      for (const auto& w : register0_since(since))
        if (w.first == 16) return true;
      return false;
    });
  }
};

TEST_F(DogwoodTimer, ThreeSecondsWritesNothingBesideTheStartPulse) {
  const int64_t before = Expose("DOGWOODC", 3.0);
  ASSERT_TRUE(TimerEnds());
  EXPECT_EQ(values(register0_since(before)), (std::vector<uint8_t>{1, 0}));
}

TEST_F(DogwoodTimer, TenSecondsSwitchesTo16After100MsAndBack7400MsLater) {
  const int64_t before = Expose("DOGWOODC", 10.0);
  const double begun_ms = zv::platform::now_us() / 1000.0;
  ASSERT_TRUE(TimerEnds());
  const Writes w = register0_since(before);
  ASSERT_EQ(values(w), (std::vector<uint8_t>{1, 0, 16, 0}));
  // The timer started inside the exposure start: its 100 ms count from there.
  EXPECT_GE(w[2].second - before / 1000.0, 100.0 - kTickMs);
  EXPECT_LE(w[2].second - begun_ms, 100.0 + kSlackMs);
  EXPECT_GE(w[3].second - w[2].second, 7400.0 - kTickMs);
  EXPECT_LE(w[3].second - w[2].second, 7400.0 + kSlackMs);
}

TEST_F(DogwoodTimer, ACancelDuringSixtySecondsSwitchesBackAtOnceAndTheTimerEnds) {
  const int64_t before = Expose("DOGWOODC", 60.0);
  ASSERT_TRUE(Sixteen(before));
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(TimerEnds());
  const Writes w = register0_since(before);
  ASSERT_EQ(values(w), (std::vector<uint8_t>{1, 0, 16, 0, 0}));
  // The cancel's 0, then flagquit after its 1 s, then the timer's 0 at its next look: at the
  // cancel, not 2.6 s before the exposure's end. How soon after the flagquit is the wake-up of two
  // threads in turn, the cancelling one and then the timer, which a loaded machine delays.
  EXPECT_GE(w[4].second - w[3].second, 1000.0 - kTickMs);
  EXPECT_LT(w[4].second - w[2].second, 60000.0 - 2600.0 - kTickMs);
}

TEST_F(DogwoodTimer, TwoQuickExposuresStartOneTimer) {
  const int64_t before = Expose("DOGWOOD", 10.0);
  EXPECT_EQ(camera().BeginSingleExposure(handle_), 0);
  // And two starters at once: at most one of them starts a timer.
  std::atomic<int> started{0};
  std::thread a([&] { started += camera().ThreadCountExposureTimeStart(handle_) ? 1 : 0; });
  std::thread b([&] { started += camera().ThreadCountExposureTimeStart(handle_) ? 1 : 0; });
  a.join();
  b.join();
  EXPECT_EQ(started.load(), 0) << "the first exposure's timer still runs";
  ASSERT_TRUE(Sixteen(before));
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(TimerEnds());
  size_t sixteens = 0;
  for (const auto& w : register0_since(before)) sixteens += w.first == 16 ? 1 : 0;
  EXPECT_EQ(sixteens, 1u);
}

TEST_F(DogwoodTimer, CloseDuringALongExposureEndsTheTimerBeforeTheCameraGoes) {
  const int64_t before = Expose("DOGWOODC", 600.0);
  ASSERT_TRUE(Sixteen(before));
  CloseZORVEX(handle_);
  handle_ = 0;
  EXPECT_FALSE(camera().exposure_thread_running());
  const size_t writes = model().register0_writes().size();
  EXPECT_EQ(values(register0_since(before)), (std::vector<uint8_t>{1, 0, 16, 0}));
  rig_.reset();  // releases the record: the camera is deleted
  EXPECT_EQ(model().register0_writes().size(), writes);
}

TEST_F(DogwoodTimer, UnplugDuringALongExposureEndsTheTimerAtTheClose) {
  const int64_t before = Expose("DOGWOOD", 600.0);
  ASSERT_TRUE(Sixteen(before));
  device_->unplug();
  CloseZORVEX(handle_);
  handle_ = 0;
  EXPECT_FALSE(camera().exposure_thread_running());
  rig_.reset();
  EXPECT_EQ(values(register0_since(before)), (std::vector<uint8_t>{1, 0, 16}));
}

}  // namespace
