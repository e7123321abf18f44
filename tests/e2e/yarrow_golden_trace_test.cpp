// What each YARROW model sends its camera, kept as a golden request trace
// (tests/support/golden_trace.h): scan, open and init (both start-up lists), gain, offset, a
// region, a short and a long exposure's timing, a single frame out of the DDR memory, and a live
// start and stop in stream mode. The DDR level reads are left out: how often a wait polls depends
// on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/yarrow_rig.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

class YarrowGolden : public zv::test::YarrowCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(YarrowGolden, OpenInitSettingsSingleFrameAndLive) {
  Open(GetParam());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 120), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 30), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 121), ZORVEX_SUCCESS);  // sends the long timing
  EXPECT_GT(model().state().vmax, 10000u);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);

  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;

  zv::test::expect_golden_trace(std::string("usb3/") + GetParam() + ".trace",
                                "scan, open, init, gain, offset, region, a 2 s exposure's timing, a 5 ms single frame, "
                                "stream mode, live window, live start and stop",
                                zv::test::golden_lines(controls_since(0)));
}

INSTANTIATE_TEST_SUITE_P(Models, YarrowGolden, ::testing::Values("YARROWM", "YARROWC"));

}  // namespace
