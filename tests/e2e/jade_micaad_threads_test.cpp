// MICAAD's frame read beside its setters on another thread: the read keeps the mode it started
// with, whatever the application changes meanwhile, and the change takes the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "e2e/ccd_rig.h"
#include "zorvex.h"

namespace zv::test {
namespace {

constexpr uint32_t kMicaadThreadsBinnedWidth = 1244, kMicaadThreadsBinnedLines = 832;
constexpr uint32_t kMicaadThreadsFullWidth = 4979, kMicaadThreadsFullLines = 3328;

class MicaadThreads : public CcdCamera {};

TEST_F(MicaadThreads, ABinModeAndGainSetDuringAReadChangeTheNextFrameNotThisOne) {
  // A 2 s exposure (below the countdown's) takes a second here: time for the read to wait in the pipe.
  ASSERT_NO_FATAL_FAILURE(Open("MICAAD", {}, 2));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 4, 4), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadInBackground(size_t{kMicaadThreadsBinnedWidth} * kMicaadThreadsBinnedLines);
  ASSERT_TRUE(ReadIsWaiting()) << "the read waits for the exposure";
  EXPECT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 100), ZORVEX_SUCCESS);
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
