// DAMSON's single frames and VIEWALDERH's live frames read on one thread (as a callback worker
// does) while the application changes the window, the focus strip, the gain and the exposure (and
// VIEWALDERH's depth) on another: each frame is read with the settings of one moment, nothing is
// written past the size reported with it, and (under the thread sanitizer) no setter writes what
// the read is reading.
#include <gtest/gtest.h>

#include <string>

#include "e2e/ccd_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

class DamsonViewAlderhThreads : public zv::test::CcdCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamsonViewAlderhThreads, SettingsChangedBesideAFrameReadReachOnlyTheNextFrame) {
  const std::string name = GetParam();
  const bool live = name == "VIEWALDERH";
  ASSERT_NO_FATAL_FAILURE(Open(name, {}, 200));
  const size_t buffer_bytes = GetZORVEXMemLength(handle_);
  ASSERT_GT(buffer_bytes, 0u);
  if (live) {
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  }

  zv::test::FrameReaderThread reader(buffer_bytes, [this, live](uint8_t* buffer, uint32_t* w, uint32_t* h,
                                                                 uint32_t* bpp, uint32_t* channels) {
    if (live) return GetZORVEXLiveFrame(handle_, w, h, bpp, channels, buffer);
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_READ_DIRECTLY) return ZORVEX_ERROR;
    return GetZORVEXSingleFrame(handle_, w, h, bpp, channels, buffer);
  });

  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    switch (round % 4) {
      case 0: EXPECT_EQ(SetZORVEXResolution(handle_, 8, 4, 320, 200), ZORVEX_SUCCESS); break;
      case 1: EXPECT_EQ(SetZORVEXFocusSetting(handle_, 0, 50 + round), ZORVEX_SUCCESS); break;
      case 2: EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, round % 60), ZORVEX_SUCCESS); break;
      default:
        EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000.0 + round), ZORVEX_SUCCESS);
        if (live) {
          EXPECT_EQ(SetZORVEXBitsMode(handle_, round % 8 == 3 ? 8 : 16), ZORVEX_SUCCESS);
        }
        break;
    }
    if (round % 50 == 49) {
      EXPECT_TRUE(reader.two_more_reads()) << round;
    }
  }
  reader.stop();
  if (live) {
    EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  }
  EXPECT_EQ(reader.bad(), 0) << "of " << reader.delivered() << " frames delivered";
  EXPECT_GT(reader.delivered(), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, DamsonViewAlderhThreads, ::testing::Values("DAMSON", "VIEWALDERH"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
