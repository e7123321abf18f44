// MICAAD's frame read beside its setters on another thread: the read keeps the mode it started
// with, whatever the application changes meanwhile, and the change takes the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <utility>
#include <cstdint>
#include <vector>

#include "e2e/ccd_rig.h"
#include "sim/faults.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {
namespace {

constexpr uint32_t kMicaadThreadsBinnedWidth = 1244, kMicaadThreadsBinnedLines = 832;
constexpr uint32_t kMicaadThreadsFullWidth = 4979, kMicaadThreadsFullLines = 3328;
constexpr uint8_t kMicaadFrameEndpoint = 0x86;

class MicaadThreads : public CcdCamera {};

TEST_F(MicaadThreads, ABinModeAndGainSetDuringAReadChangeTheNextFrameNotThisOne) {
  // On the unscaled clock: the held transfer below gives up after the 2 s exposure and the pipe's
  // wait, seconds of real time for the changes to meet the read.
  ASSERT_NO_FATAL_FAILURE(Open("MICAAD", {}, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 4, 4), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  // The read's first transfer of the frame waits in the camera, however late a loaded machine
  // lets the read start, while another thread changes the bins and the gain: the wait for the
  // exposure holds nothing up, so the changes are made while the read still waits.
  device_->add_fault(sim::PipeFault{.kind = sim::FaultKind::Hold, .endpoint = kMicaadFrameEndpoint});
  auto read = ReadInBackground(GetZORVEXMemLength(handle_));
  ASSERT_TRUE(wait_until([&] { return device_->held_transfers() > 0; })) << "the read waits for the frame";
  auto changes = std::async(std::launch::async, [h = handle_] {
    return std::make_pair(SetZORVEXBinMode(h, 1, 1), SetZORVEXParam(h, CONTROL_GAIN, 100));
  });
  ASSERT_TRUE(ready_within(changes));
  EXPECT_EQ(changes.get(), std::make_pair(ZORVEX_SUCCESS, ZORVEX_SUCCESS));
  device_->release_held();
  ASSERT_TRUE(ready_within(read));
  const CcdFrame binned = read.get();
  EXPECT_EQ(binned.result, ZORVEX_SUCCESS);
  EXPECT_EQ(binned.w, kMicaadThreadsBinnedWidth);
  EXPECT_EQ(binned.h, kMicaadThreadsBinnedLines);
  EXPECT_TRUE(std::any_of(binned.bytes.begin(), binned.bytes.end(), [](uint8_t b) { return b != CcdFrame::kFill; }));

  const CcdFrame full = Single(size_t{kMicaadThreadsFullWidth} * kMicaadThreadsFullLines);
  EXPECT_EQ(full.result, ZORVEX_SUCCESS);
  EXPECT_EQ(full.w, kMicaadThreadsFullWidth);
  EXPECT_EQ(full.h, kMicaadThreadsFullLines);
}

}  // namespace
}  // namespace zv::test
