// The DDR-level poll thread against a scripted DDR camera: the level kept in ddrbuffercap, the
// stall count rising on equal non-zero readings, one thread however often it is started (also
// from two threads at once), a stop request or a quiesce on another thread ending it within one
// period, and a failed read ending it or not as the row says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "cameras/usb3/ddr_level_poll.h"
#include "support/clock_fixture.h"
#include "support/ddr_camera_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::DdrLevelPoll;
using zv::test::DdrCameraRig;

constexpr size_t kPollSlot = 1;
constexpr DdrLevelPoll kGoesOn{.period_ms = 30, .end_on_read_error = false, .tag = "POLLTEST"};
constexpr DdrLevelPoll kEndsOnError{.period_ms = 300, .end_on_read_error = true, .tag = "POLLTEST"};

struct PollRig {
  DdrCameraRig rig;
  zv::FpgaRegisters fpga{rig.cam, "ZORBASE"};
  bool start(const DdrLevelPoll& row) { return zv::start_ddr_level_poll(rig.cam, fpga, rig.handle, kPollSlot, row); }
  bool running() { return rig.cam.threads()[kPollSlot].running(); }
};

TEST(DdrLevelPoll, KeepsTheLevelAndCountsEqualNonZeroReadings) {
  zv::test::ScopedTimeScale fast(20);
  PollRig p;
  const std::vector<int32_t> levels = {0, 0, 50, 50, 50, 80, 80, 80};
  std::vector<uint32_t> stalls_before;  // the count when reading n is taken: after n - 1 readings
  p.rig.forced_level = levels[0];
  p.rig.on_level_read = [&](size_t n) {
    stalls_before.push_back(p.rig.port.ddrStallCount.load());
    if (n < levels.size()) p.rig.forced_level = levels[n];
    if (n == levels.size()) p.rig.cam.flagquit = 1;
  };
  p.rig.port.ddrStallCount = 9;  // a count left from before: the poll starts from 0
  ASSERT_TRUE(p.start(kGoesOn));
  ASSERT_TRUE(p.rig.cam.threads()[kPollSlot].join(60000));
  EXPECT_EQ(stalls_before, (std::vector<uint32_t>{0, 0, 0, 0, 1, 2, 0, 1}));
  EXPECT_EQ(p.rig.port.ddrStallCount.load(), 2u);
  EXPECT_EQ(p.rig.cam.ddrbuffercap.load(), 80u);
}

// However quickly exposures come, and from however many threads, one poll runs.
TEST(DdrLevelPoll, OneThreadRunsHoweverOftenItIsStarted) {
  PollRig p;
  zv::test::LogCapture log;
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(p.start(kGoesOn));
  });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(p.start(kGoesOn));
  other.join();
  ASSERT_TRUE(p.rig.cam.quiesce(5000));
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("POLLTEST poll begins") != std::string::npos; }),
            1);
}

// A cancel or a release on another thread stops the slot: the poll ends at once, not after its
// period, and a quiesced camera starts none.
TEST(DdrLevelPoll, AStopRequestEndsItWithinOnePeriod) {
  PollRig p;
  const DdrLevelPoll slow{.period_ms = 20000, .end_on_read_error = false, .tag = "POLLTEST"};
  ASSERT_TRUE(p.start(slow));
  const auto since = std::chrono::steady_clock::now();
  std::thread release([&] { EXPECT_TRUE(p.rig.cam.shut_threads(5000)); });
  release.join();
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(5));
  EXPECT_FALSE(p.running());
  EXPECT_FALSE(p.start(slow));
}

TEST(DdrLevelPoll, AFailedReadEndsItOnlyWhereTheRowSaysSo) {
  zv::test::ScopedTimeScale fast(20);
  for (const DdrLevelPoll& row : {kGoesOn, kEndsOnError}) {
    SCOPED_TRACE(row.end_on_read_error ? "ends" : "goes on");
    PollRig p;
    p.rig.forced_level = 40;
    p.rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBC, 1, 1});
    zv::test::LogCapture log;
    ASSERT_TRUE(p.start(row));
    if (row.end_on_read_error) {
      ASSERT_TRUE(zv::test::wait_until([&] { return !p.running(); }));
      EXPECT_TRUE(log.contains("POLLTEST vendRXD_Ex ERROR"));
      EXPECT_EQ(p.rig.cam.ddrbuffercap.load(), 40u);  // the failed read left the last level
      // The next exposure starts a new poll.
      EXPECT_TRUE(p.start(row));
      EXPECT_TRUE(p.running());
    } else {
      ASSERT_TRUE(zv::test::wait_until([&] { return p.rig.level_reads() >= 4; }));
      EXPECT_TRUE(p.running());
      EXPECT_EQ(p.rig.cam.ddrbuffercap.load(), 40u);
    }
    ASSERT_TRUE(p.rig.cam.quiesce(5000));
  }
}

}  // namespace
