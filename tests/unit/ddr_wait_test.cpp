// The DDR fill wait against a scripted DDR camera: the level reached with and without two equal
// readings after it, a failed level read counted as no data, and every other way it ends: a
// cancel from another thread, an unplugged device, and the bound on a DDR that never fills or a
// level that never settles.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "camera/ddr_wait.h"
#include "support/clock_fixture.h"
#include "support/ddr_camera_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::DdrWait;
using zv::DdrWaitResult;
using zv::test::DdrCameraRig;

// A bound of an hour of library time (3.6 s at the tests' scale): the waits that should reach
// their level never meet it, however slow the machine.
constexpr DdrWait kFlush{.target = 1, .period_ms = 200, .bound_ms = 3600000, .settle = true};

struct WaitRig {
  DdrCameraRig rig;
  zv::FpgaRegisters fpga{rig.cam, "ZORBASE"};
  DdrWaitResult wait(const DdrWait& w, int32_t* level = nullptr) {
    return zv::wait_for_ddr_level(rig.cam, rig.handle, fpga, w, level);
  }
};

// Readings 1.. of a level script, the last one repeated.
void script(DdrCameraRig& rig, std::vector<int32_t> levels) {
  rig.forced_level = levels.front();
  rig.on_level_read = [&rig, levels](size_t n) { rig.forced_level = levels[std::min(n, levels.size() - 1)]; };
}

TEST(DdrWait, ReachesTheTargetAndWithSettleTwoEqualReadings) {
  struct Case {
    const char* name;
    std::vector<int32_t> levels;
    bool settle;
    int32_t last;
    size_t reads;
  };
  const std::vector<Case> cases = {
      {"there at once, no settle", {500}, false, 500, 1},
      {"fills, no settle", {0, 0, 300, 600}, false, 300, 3},
      {"there at once, then one equal reading", {500}, true, 500, 2},
      {"fills, then settles", {0, 200, 400, 450, 450}, true, 450, 5},
  };
  zv::test::ScopedTimeScale fast(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitRig w;
    script(w.rig, c.levels);
    int32_t last = -1;
    DdrWait wait = kFlush;
    wait.target = 100;
    wait.settle = c.settle;
    EXPECT_EQ(w.wait(wait, &last), DdrWaitResult::Reached);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(w.rig.cam.ddrbuffercap.load(), static_cast<uint32_t>(c.last));
    EXPECT_EQ(w.rig.level_reads(), c.reads);
  }
}

// Two failed reads are no data, not a level: the wait goes on until the camera answers.
TEST(DdrWait, AFailedLevelReadCountsAsNoData) {
  zv::test::ScopedTimeScale fast(1000);
  WaitRig w;
  w.rig.forced_level = 7;
  w.rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBC, 0, 2});
  int32_t last = -1;
  EXPECT_EQ(w.wait(kFlush, &last), DdrWaitResult::Reached);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(w.rig.device->trace().controls(0xBC).size(), 4u);  // 0, 0, 7, 7
}

// The bound is library time: a DDR that never fills and a level that never settles both end on
// it, not before, and say so.
TEST(DdrWait, ADdrThatNeverFillsOrNeverSettlesEndsOnTheBound) {
  zv::test::ScopedTimeScale fast(1000);
  for (const bool fills : {false, true}) {
    SCOPED_TRACE(fills ? "never settles" : "never fills");
    WaitRig w;
    if (fills) w.rig.on_level_read = [&w](size_t n) { w.rig.forced_level = static_cast<int32_t>(10 + n); };
    zv::test::LogCapture log;
    const auto start = zv::platform::now_us();
    DdrWait wait = kFlush;
    wait.bound_ms = 10000;
    EXPECT_EQ(w.wait(wait), DdrWaitResult::TimedOut);
    EXPECT_GE(zv::platform::now_us() - start, 10'000'000);
    EXPECT_TRUE(log.contains("gave up after 10000 ms"));
  }
}

// A cancel on another thread and an unplug end the wait within a period or two, far inside its bound.
TEST(DdrWait, ACancelOrAnUnplugEndsTheWaitAtOnce) {
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "unplug" : "cancel");
    WaitRig w;
    std::thread other([&] {
      zv::test::wait_until([&] { return w.rig.level_reads() >= 2; });
      if (unplug)
        w.rig.device->unplug();
      else
        w.rig.cam.flagquit = 1;
    });
    const DdrWait wait = kFlush;
    const auto since = std::chrono::steady_clock::now();
    EXPECT_EQ(w.wait(wait), unplug ? DdrWaitResult::Gone : DdrWaitResult::Quit);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(10));
  }
}

TEST(DdrWait, TheBoundIsTheExposurePlusTheMargin) {
  EXPECT_EQ(zv::ddr_wait_bound_ms(5e6, 10000), 15000u);
  EXPECT_EQ(zv::ddr_wait_bound_ms(-1.0, 10000), 10000u);
  EXPECT_EQ(zv::ddr_wait_bound_ms(std::numeric_limits<double>::quiet_NaN(), 10000), 10000u);
  EXPECT_EQ(zv::ddr_wait_bound_ms(1e300, 10000), 0xFFFFFFFFu);
}

}  // namespace
