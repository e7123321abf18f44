// The long-exposure timer body on a cooled USB3 camera against the simulated camera's request
// trace, on the scaled clock: which writes each exposure brings and when, a cancel during the
// wait, and the wait across the 32-bit wrap of the millisecond clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "cameras/lowlevel/exposure_timer_thread.h"
#include "family/kitecoolbase_rig.h"
#include "platform/clock.h"
#include "support/clock_fixture.h"
#include "support/wait_until.h"

namespace {

namespace ll = zv::lowlevel;
using zv::test::CooledCameraRig;

// A register write as the camera saw it: sensor (0xB8) or FPGA (0xB9), register, value, library ms.
struct Write {
  bool sensor = false;
  uint16_t reg = 0;
  uint8_t value = 0;
  double ms = 0;
};
struct Key {
  bool sensor;
  uint16_t reg;
  uint8_t value;
  bool operator==(const Key&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Key& k) {
  return os << (k.sensor ? "sensor " : "fpga ") << k.reg << "=" << int{k.value};
}
constexpr Key sensor(uint16_t reg, uint8_t v) { return {true, reg, v}; }
constexpr Key fpga(uint16_t reg, uint8_t v) { return {false, reg, v}; }

TEST(ExposureTimerWait, SignedDifferenceAcrossTheWrap) {
  struct Case {
    uint32_t now, start;
    int32_t wait;
    bool over;
  };
  const std::vector<Case> cases = {
      {1000, 0, 1000, true},           {999, 0, 1000, false},
      {0x00000100, 0xFFFFFF00, 0x200, true},  // 512 ms across the wrap
      {0x000000FF, 0xFFFFFF00, 0x200, false},
      {0xFFFFFFF0, 0x00000010, 5, false},  // the clock seen before the start: not over
  };
  for (const Case& c : cases) EXPECT_EQ(ll::wait_over(c.now, c.start, c.wait), c.over) << c.now << " " << c.start;
}

class ExposureTimer : public zv::test::ClockTest {
 protected:
  static constexpr double kScale = 5;
  // Library ms a write may come late on a loaded machine: 700 ms of real time at this scale, and
  // still under the 4 s by which a wrong branch or a missed early leave would be late.
  static constexpr double kSlackMs = 3500;
  // timeGetTime counts whole ms: a wait measured on it may end up to 1 ms before the trace's µs say.
  static constexpr double kTickMs = 1;

  void SetUp() override {
    set_scale(kScale);
    rig_.emplace();
    handle_ = rig_->open_and_init();
  }
  void TearDown() override {
    rig_.reset();
    zv::platform::set_tick_offset(0);
    ClockTest::TearDown();
  }

  // Starts the timer for an exposure of `seconds` as a camera would; the library ms before it.
  double Start(const ll::ExposureTimerRow& row, double seconds) {
    rig_->camera->flagquit = 0;
    since_us_ = zv::platform::now_us();
    const uint64_t handle = handle_;
    auto& cam = *rig_->camera;
    EXPECT_TRUE(cam.threads()[0].start("timer", [&row, &cam, handle, seconds](const zv::StopToken& stop) {
      ll::ThreadCountExposureTime(row, cam, handle, seconds * 1e6, stop);
    }));
    return since_us_ / 1000.0;
  }
  bool Ends() {
    return zv::test::wait_until([&] { return !rig_->camera->threads()[0].running(); }, std::chrono::seconds(20));
  }
  // The dark-current writes since the start: every sensor write and FPGA register 49.
  std::vector<Write> writes() const {
    std::vector<Write> out;
    for (const zv::sim::TraceEntry& e : rig_->device->trace().entries()) {
      if (e.time_us < since_us_ || e.kind != zv::sim::TraceEntry::Kind::Control) continue;
      if (e.is_request(0xB8) && !e.data.empty()) out.push_back({true, e.setup.index, e.data[0], e.time_us / 1000.0});
      if (e.is_request(0xB9) && e.setup.index == 49) out.push_back({false, e.setup.index, static_cast<uint8_t>(e.setup.value), e.time_us / 1000.0});
    }
    return out;
  }
  static std::vector<Key> keys(const std::vector<Write>& w) {
    std::vector<Key> out;
    for (const Write& x : w) out.push_back({x.sensor, x.reg, x.value});
    return out;
  }
  bool EnterWritten() {
    return zv::test::wait_until([&] { return writes().size() >= 2; });
  }

  std::optional<CooledCameraRig> rig_;
  uint64_t handle_ = 0;
  int64_t since_us_ = 0;
};

TEST_F(ExposureTimer, TenSecondsExactlyTakesTheShortBranchAtOnce) {
  // At real time, so that the second of settling this must not take stands apart from a late
  // wake-up on a loaded machine.
  set_scale(1);
  const double start = Start(ll::kTimerSassafras, 10.0);
  ASSERT_TRUE(Ends());
  const auto w = writes();
  ASSERT_EQ(keys(w), (std::vector<Key>{fpga(49, 1), sensor(414, 0)}));
  EXPECT_LT(w[0].ms - start, 900.0) << "no second of settling";
}

TEST_F(ExposureTimer, ShortExposuresByClass) {
  struct Case {
    const ll::ExposureTimerRow* row;
    std::vector<Key> writes;
  };
  const std::vector<Case> cases = {
      {&ll::kTimerIronwoodC, {fpga(49, 1), sensor(494, 0)}},
      {&ll::kTimerOsageVale, {}},
      {&ll::kTimerPapaya, {}},
  };
  for (const Case& c : cases) {
    Start(*c.row, 5.0);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(keys(writes()), c.writes) << c.row->class_name;
  }
}

TEST_F(ExposureTimer, SixtySecondsEntersAfterOneSecondAndLeavesFourSecondsBeforeTheEnd) {
  const double start = Start(ll::kTimerSassafras, 60.0);
  ASSERT_TRUE(Ends());
  const auto w = writes();
  ASSERT_EQ(keys(w), (std::vector<Key>{sensor(414, 4), fpga(49, 0), fpga(49, 1), sensor(414, 0)}));
  EXPECT_GE(w[0].ms - start, 1000.0 - kTickMs);
  EXPECT_LE(w[0].ms - start, 1000.0 + kSlackMs);
  EXPECT_GE(w[2].ms - w[1].ms, 55000.0 - kTickMs);
  EXPECT_LE(w[2].ms - start, 56000.0 + kSlackMs);
}

TEST_F(ExposureTimer, PapayaKeepsTheTimeAndWritesNothing) {
  const double start = Start(ll::kTimerPapaya, 30.0);
  ASSERT_TRUE(Ends());
  EXPECT_TRUE(writes().empty());
  EXPECT_GE(zv::platform::now_us() / 1000.0 - start, 26000.0);
}

TEST_F(ExposureTimer, ACancelDuringTheWaitLeavesAtOnceAndReturns) {
  Start(ll::kTimerSassafras, 60.0);
  ASSERT_TRUE(EnterWritten());
  const double cancel = zv::platform::now_us() / 1000.0;
  ASSERT_EQ(rig_->camera->CancelExposing(handle_), 0);
  EXPECT_FALSE(rig_->camera->threads()[0].running()) << "the cancel waits for the thread";
  const auto w = writes();
  ASSERT_EQ(keys(w), (std::vector<Key>{sensor(414, 4), fpga(49, 0), fpga(49, 1), sensor(414, 0)}));
  EXPECT_LE(w[2].ms - cancel, 5.0 + kSlackMs);
  EXPECT_LT(w[2].ms - w[1].ms, 20000.0);
}

TEST_F(ExposureTimer, ACancelAlreadySetLeavesRightAfterEntering) {
  Start(ll::kTimerSassafras, 60.0);
  rig_->camera->flagquit = 1;  // before the first second is over: the state is still entered
  ASSERT_TRUE(Ends());
  const auto w = writes();
  ASSERT_EQ(keys(w), (std::vector<Key>{sensor(414, 4), fpga(49, 0), fpga(49, 1), sensor(414, 0)}));
  EXPECT_LE(w[2].ms - w[1].ms, kSlackMs);
}

TEST_F(ExposureTimer, TheWaitRunsItsLengthAcrossTheClockWrap) {
  // timeGetTime wraps about 3 s into the exposure, inside the wait.
  zv::platform::set_tick_offset(0);
  zv::platform::set_tick_offset(static_cast<uint32_t>(0x100000000ull - zv::platform::tick_ms() - 3000));
  Start(ll::kTimerSassafras, 12.0);
  ASSERT_TRUE(Ends());
  const auto w = writes();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_GE(w[2].ms - w[1].ms, 7000.0 - kTickMs);
  EXPECT_LE(w[2].ms - w[1].ms, 7000.0 + kSlackMs);
}

}  // namespace
