// The A-series after a cancel, end to end: the next exposure's frame is that exposure's own,
// whether the cancel ended the exposure early (the camera sends what it has at once) or came
// while a readout was on its way (the camera drops the rest of it). Each delivered frame is
// compared with the image the simulated camera sent for that exposure, so neither the cancelled
// exposure's frame nor a part of it can pass for the new one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "platform/win32/win32.h"
#include "sim/faults.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

constexpr uint8_t kAseriesImageEndpoint = 0x82;

bool AseriesCancelBegins(uint32_t result) { return result == ZORVEX_SUCCESS || result == ZORVEX_READ_DIRECTLY; }

class AseriesCancel : public zv::test::CcdCamera {
 protected:
  void Exposure(double us) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
    ASSERT_TRUE(AseriesCancelBegins(ExpZORVEXSingleFrame(handle_)));
  }
  // The next exposure at once, read whole: the image the camera sent for it (below the extra
  // lines of the bin), not the one it sent for the cancelled exposure.
  void ExpectOwnFrame(const std::string& what, uint32_t bin, uint32_t w, uint32_t h) {
    const std::vector<uint16_t> cancelled = model().last_readout_image();
    const CcdFrame f = Single(size_t{w} * h * 2);
    ASSERT_EQ(f.result, ZORVEX_SUCCESS) << what;
    ASSERT_NE(model().last_readout_image(), cancelled) << what << ": the camera read out the new exposure";
    EXPECT_EQ(zv::test::first_difference(zv::test::expected_region(model(), 0, 24 / bin, w, h, 16), f.bytes),
              "equal")
        << what;
  }
};

// [0xFF] during the exposure: the camera sends what it has at once, a frame of one transfer; that
// readout is not the next exposure's frame.
TEST_F(AseriesCancel, CancelWithReadoutDuringTheExposureThenANewFrame) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 64, 64));
  for (int round = 0; round < 3; ++round) {
    ASSERT_NO_FATAL_FAILURE(Exposure(2'000'000));
    ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(ExpectOwnFrame("round " + std::to_string(round), 2, 64, 64));
  }
}

// [0x00] while a read waits for the whole sensor's readout (36 transfers), a few of them in: the
// camera drops the rest. The read ends then, not after its minute, and neither it nor the reader's
// part of that readout takes the next exposure's frame.
TEST_F(AseriesCancel, CancelWhileTheReadoutIsOnItsWayThenANewFrame) {
  constexpr uint32_t kWidth = 3584, kHeight = 2576;
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA", {}, 5));
  ASSERT_NO_FATAL_FAILURE(Window(1, 0, 0, kWidth, kHeight));
  // The readout's third transfer waits in the camera until the cancel has come.
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Hold, .endpoint = kAseriesImageEndpoint, .skip = 1});
  ASSERT_NO_FATAL_FAILURE(Exposure(10'000));
  auto waiting = ReadInBackground(size_t{kWidth} * kHeight * 2);
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->held_transfers() > 0; }));
  const uint32_t cancelled_at = timeGetTime();
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  device_->release_held();
  ASSERT_TRUE(zv::test::ready_within(waiting));
  // Its minute runs from its first attempt, before the cancel.
  EXPECT_LT(zv::test::library_ms_since(cancelled_at), 30'000u) << "the read ended by the cancel";
  EXPECT_NE(waiting.get().result, ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(ExpectOwnFrame("after the cancel", 1, kWidth, kHeight));
}

}  // namespace
