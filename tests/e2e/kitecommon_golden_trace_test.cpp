// What the generic USB3 camera sends its camera, kept as a golden request trace
// (tests/support/golden_trace.h): the scan, open and init, exposure, gain, region and bins,
// which it keeps on the host, and the stream start of its first single exposure.
#include <gtest/gtest.h>

#include <vector>

#include "kitecommon_rig.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

using zv::test::KiteCommonCamera;

TEST_F(KiteCommonCamera, GoldenTraceOpenInitSettingsAndASingleFrame) {
  Plug({.width = 128, .height = 96, .stream_at_power_up = true});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 60), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 10, 20, 64, 48), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(single(frame), 0);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  zv::test::expect_golden_trace("usb3/KITECOMMON.trace",
                                "scan, open, init, exposure, gain, 2x2 bins, region, single frame, live start and stop",
                                zv::test::golden_lines(device_->trace().entries()));
}

}  // namespace
