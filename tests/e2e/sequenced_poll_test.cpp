// The fill-level poll of the sequenced cameras through the exports (run under the thread
// sanitizer): one poll thread across repeated single exposures, CONTROL_DDRBUFFERCAP following
// the camera's level and the stall count rising while it stands, and the poll ended within one
// period by a cancel, a close or an unplug, and by a failed level read on MIMOSA, whose next
// exposure starts a new one.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/sequenced_api_rig.h"
#include "platform/clock.h"
#include "sim/faults.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"

namespace {

using zv::test::CountLines;
using zv::test::wait_until;

constexpr const char* kAcaciaBegins = "KITEACACIABASE poll begins";
constexpr const char* kAcaciaStops = "KITEACACIABASE poll stops";
constexpr const char* kAcaciaReadFails = "KITEACACIABASE vendRXD_Ex ERROR";
constexpr const char* kMimosaBegins = "KITEMIMOSABASE poll begins";
constexpr const char* kMimosaStops = "KITEMIMOSABASE poll stops";
constexpr int64_t kMimosaPeriodUs = 300'000;

class SequencedPoll : public zv::test::SequencedApiRig {
 protected:
  bool PollRuns() const { return library_camera().threads_running(); }
  uint32_t Level() const { return static_cast<uint32_t>(GetZORVEXParam(handle_, CONTROL_DDRBUFFERCAP)); }
  uint32_t Stalls() const { return library_camera().stream_port()->ddrStallCount.load(); }
  // The level reads the camera has answered so far.
  size_t LevelReads() const { return device_->trace().controls(0xBC).size(); }
  // Opens MIMOSA, begins a single exposure and waits for two readings of its poll; the clock
  // slowed so that one poll period (300 ms) far exceeds what a stop of the camera's threads takes.
  void MimosaPolling() {
    ASSERT_NO_FATAL_FAILURE(Open("MIMOSAC"));
    set_scale(0.5);
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    const size_t reads = LevelReads();
    ASSERT_TRUE(wait_until([&] { return LevelReads() >= reads + 2; }, std::chrono::seconds(20)));
    ASSERT_TRUE(PollRuns());
  }

  zv::test::LogCapture log_;
};

TEST_F(SequencedPoll, OneThreadAcrossExposuresWhoseLevelAndStallsFollowTheCamera) {
  ASSERT_NO_FATAL_FAILURE(Open("ACACIAC"));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Single(), ZORVEX_SUCCESS) << i;
  EXPECT_EQ(CountLines(log_, kAcaciaBegins), 1u);
  EXPECT_TRUE(PollRuns()) << "the poll goes on after the frame";
  ASSERT_TRUE(wait_until([&] { return Level() == 0; })) << "the DDR read empty";

  // An exposure nobody reads: the camera's level comes into CONTROL_DDRBUFFERCAP and, standing
  // still, counts as a stall at every reading.
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return ddr().level_units() > 0; }));
  const uint32_t full = ddr().level_units();
  ASSERT_TRUE(wait_until([&] { return Level() == full; }));
  ASSERT_TRUE(wait_until([&] { return Stalls() >= 3; }));
  EXPECT_EQ(CountLines(log_, kAcaciaBegins), 1u);

  // The frame read: the level falls back to 0 and the stalls end.
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()), ZORVEX_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return Level() == 0 && Stalls() == 0; }));
}

TEST_F(SequencedPoll, ACancelEndsItWithinOnePeriod) {
  ASSERT_NO_FATAL_FAILURE(MimosaPolling());
  const int64_t before = zv::platform::now_us();
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  EXPECT_LT(zv::platform::now_us() - before, kMimosaPeriodUs);
  EXPECT_FALSE(PollRuns());
  EXPECT_EQ(CountLines(log_, kMimosaStops), 1u);
}

TEST_F(SequencedPoll, ACloseEndsItWithinOnePeriod) {
  ASSERT_NO_FATAL_FAILURE(MimosaPolling());
  const int64_t before = zv::platform::now_us();
  ASSERT_EQ(CloseZORVEX(handle_), ZORVEX_SUCCESS);
  handle_ = 0;
  EXPECT_LT(zv::platform::now_us() - before, kMimosaPeriodUs);
  EXPECT_EQ(CountLines(log_, kMimosaStops), 1u);
}

// ACACIA's poll goes on through a failed read; an unplugged camera ends it all the same.
TEST_F(SequencedPoll, AnUnplugEndsItWithinOnePeriod) {
  ASSERT_NO_FATAL_FAILURE(Open("ACACIAC"));
  set_scale(0.5);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(PollRuns());
  log_.clear();
  device_->unplug();
  ASSERT_TRUE(wait_until([&] { return !PollRuns(); }, std::chrono::seconds(20)));
  // It reads once a period: the first reading after the unplug finds the device gone and ends it.
  EXPECT_EQ(CountLines(log_, kAcaciaReadFails), 1u) << log_.text();
  EXPECT_EQ(CountLines(log_, kAcaciaStops), 1u);
}

TEST_F(SequencedPoll, AFailedReadEndsMimosasPollAndTheNextExposureStartsANewOne) {
  ASSERT_NO_FATAL_FAILURE(Open("MIMOSAC"));
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(PollRuns());
  // The next level read is the poll's: nothing else reads the level until the frame is fetched.
  device_->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBC, 0, 1});
  ASSERT_TRUE(wait_until([&] { return !PollRuns(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(log_.contains("KITEMIMOSABASE vendRXD_Ex ERROR"));
  EXPECT_EQ(CountLines(log_, kMimosaStops), 1u);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()), ZORVEX_SUCCESS);

  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  EXPECT_TRUE(wait_until([&] { return CountLines(log_, kMimosaBegins) == 2; }));
  EXPECT_TRUE(PollRuns());
}

}  // namespace
