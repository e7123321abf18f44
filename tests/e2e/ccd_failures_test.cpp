// The old CCD cameras when a frame does not come as it should, through the exports: a camera
// that never sends, a readout that breaks off after some packets, a region the image cannot
// hold; then the millisecond models' exposure across initialisations, and cooler steps beside
// frame reads on another thread (run under the thread sanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/ccd_rig.h"
#include "platform/win32/win32.h"
#include "sim/faults.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;
using zv::test::library_ms_since;
using zv::test::ready_within;

constexpr uint8_t kBulkIn = 0x82;
constexpr uint32_t kPipeLimitMs = 5000;

class CcdFailures : public zv::test::CcdCamera {
 protected:
  // Sets flagquit the way an application gives up on an exposure, so that the read in progress
  // ends after its one attempt instead of being tried again; the cancel message itself waits for
  // the link. Runs on its own thread.
  std::future<uint32_t> CancelInBackground() {
    return std::async(std::launch::async, [h = handle_] { return CancelZORVEXExposingAndReadout(h); });
  }
};

TEST_F(CcdFailures, ACameraThatNeverSendsFailsWithinTheLimitAndACoolerStepRunsRightAfter) {
  constexpr uint32_t kExposureMs = 1000;
  // A loaded sanitizer build's scheduling, in library time: far below the 60 s retry budget the
  // read must not wait out.
  constexpr uint32_t kSlackMs = 20000;
  ASSERT_NO_FATAL_FAILURE(Open("OSIER", {.never_sends = true}, 10));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureMs * 1000.0), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  const uint32_t start = timeGetTime();
  auto read = ReadInBackground(size_t{2048} * 1500 * 2);
  ASSERT_TRUE(ReadIsWaiting());
  // A cooler step that needs the link while the read holds it.
  auto cooler = std::async(std::launch::async, [&] {
    const uint32_t ret = ControlZORVEXTemp(handle_, -10);
    return std::make_pair(ret, library_ms_since(start));
  });
  auto cancel = CancelInBackground();

  ASSERT_TRUE(ready_within(read));
  const CcdFrame f = read.get();
  const uint32_t read_ended = library_ms_since(start);
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  EXPECT_TRUE(f.untouched()) << "nothing delivered";
  EXPECT_GE(read_ended, kExposureMs) << "the read waited out the exposure";
  EXPECT_LE(read_ended, kExposureMs + kPipeLimitMs + kSlackMs);

  ASSERT_TRUE(ready_within(cooler));
  const auto [cooled, cooler_ended] = cooler.get();
  EXPECT_EQ(cooled, ZORVEX_SUCCESS);
  EXPECT_LE(cooler_ended, read_ended + kSlackMs) << "the cooler step ran once the read gave up";
  const auto messages = model().messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const auto& m) { return !m.bytes.empty() && m.bytes[0] == 0x01; }))
      << "the step's PWM reached the camera";
  ASSERT_TRUE(ready_within(cancel));
  EXPECT_EQ(cancel.get(), ZORVEX_SUCCESS);
}

// HAZELL at 4x4: 64 packets of 26624 bytes; the readout stops after k of them and the camera
// answers no more.
class CcdBrokenReadout : public CcdFailures, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CcdBrokenReadout, DeliversNothingAndReportsTheProgressOfThePacketsStored) {
  const uint32_t k = GetParam();
  constexpr uint32_t kPacketBytes = 26624;
  ASSERT_NO_FATAL_FAILURE(Open("HAZELL"));
  ASSERT_NO_FATAL_FAILURE(Window(4, 0, 0, 832, 508));
  // The stalled packet waits out the pipe's 5 s limit: over a second of real time at this
  // scale, long enough to read the progress while it lasts.
  set_scale(4);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e5), ZORVEX_SUCCESS);
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::NoAnswer, .endpoint = kBulkIn, .skip = k});
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadInBackground(size_t{832} * 508 * 2);

  ASSERT_FALSE(model().register_packets().empty());
  const uint64_t bytes = model().register_packets().back().image_bytes();
  const uint64_t packets = (bytes + kPacketBytes - 1) / kPacketBytes;
  ASSERT_EQ(packets, 64u);
  // While the read waits for packet k, the last packet stored is k - 1 (counted from 0); the
  // percentage is a whole number.
  const double expected = static_cast<double>((k - 1) * 100 / packets);
  EXPECT_TRUE(zv::test::wait_until([&] { return GetZORVEXReadingProgress(handle_) == expected; }))
      << "progress " << GetZORVEXReadingProgress(handle_) << ", expected " << expected;

  // The cancel ends the read (after the stalled packet's timeout at the latest, or a retry's).
  auto cancel = CancelInBackground();
  ASSERT_TRUE(ready_within(read));
  const CcdFrame f = read.get();
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  EXPECT_TRUE(f.untouched()) << "nothing delivered";
  ASSERT_TRUE(ready_within(cancel));
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdBrokenReadout, ::testing::Values(2u, 10u, 63u),
                         [](const auto& info) { return "AfterPacket" + std::to_string(info.param); });

TEST_F(CcdFailures, ARegionTheImageCannotHoldOnceTheOverscanIsIgnoredIsAnError) {
  // VIEWBALSAP at 4x4: a 359 x 262 image whose effective area starts at (10, 10). The whole
  // image passes the region check, but counted from the effective area it runs past the image.
  ASSERT_NO_FATAL_FAILURE(Open("VIEWBALSAP", {}, 50));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 1), ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Window(4, 0, 0, 359, 262));
  const CcdFrame f = Single(size_t{359} * 262 * 2);
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  EXPECT_TRUE(f.untouched()) << "nothing delivered";
}

// The millisecond models keep the exposure as stored through every initialisation.
class CcdMillisecondModel : public CcdFailures, public ::testing::WithParamInterface<const char*> {};

TEST_P(CcdMillisecondModel, KeepsItsExposureAcrossRepeatedInitialisation) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2500000), ZORVEX_SUCCESS);  // 2.5 s
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 2500.0) << "milliseconds, as stored";
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 2500.0);
  uint32_t w = 0, h = 0, bpp = 0;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &w, &h, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
  const CcdFrame f = Single(size_t{w} * h * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  ASSERT_FALSE(model().register_packets().empty());
  EXPECT_EQ(model().register_packets().back().exposure_ms, 2500u);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdMillisecondModel, ::testing::Values("GINKGO", "BALSAPRO", "ELDER", "HAZEL"),
                         [](const auto& info) { return std::string(info.param); });

// Cooler steps and readings on one thread while frames are read on another.
struct CoolerBesideFrames {
  const char* model;
  uint32_t w4, h4;  // the 4x4 image
};
void PrintTo(const CoolerBesideFrames& c, std::ostream* os) { *os << c.model; }

class CcdCoolerBesideFrames : public CcdFailures, public ::testing::WithParamInterface<CoolerBesideFrames> {};

TEST_P(CcdCoolerBesideFrames, BothGoOnAndTheFramesStayWhole) {
  const CoolerBesideFrames& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  ASSERT_NO_FATAL_FAILURE(Window(4, 0, 0, c.w4, c.h4));
  std::atomic<bool> reading{true};
  std::atomic<int> steps{0}, refused{0};
  std::thread cooler([&] {
    while (reading) {
      (ControlZORVEXTemp(handle_, -5) == ZORVEX_SUCCESS ? steps : refused)++;
      GetZORVEXParam(handle_, CONTROL_COOLTEMP);
      GetZORVEXParam(handle_, CONTROL_COOLPWM);
    }
  });
  // No assertion may leave before the cooler thread is joined.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const CcdFrame f = Single(size_t{c.w4} * c.h4 * 2);
    EXPECT_EQ(f.result, ZORVEX_SUCCESS);
    if (f.result != ZORVEX_SUCCESS) break;
    const auto expected = zv::test::expected_region(model(), 0, 0, c.w4, c.h4, 16);
    EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
  }
  reading = false;
  cooler.join();
  EXPECT_GT(steps.load(), 0);
  EXPECT_EQ(refused.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdCoolerBesideFrames,
                         ::testing::Values(CoolerBesideFrames{"OSIER", 512, 375},
                                           CoolerBesideFrames{"HAZELL", 832, 508},
                                           CoolerBesideFrames{"GINKGO", 528, 518}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
