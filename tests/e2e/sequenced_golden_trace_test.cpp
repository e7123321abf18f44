// What each FPGA-sequenced model sends its camera, kept as a golden request trace
// (tests/support/golden_trace.h): scan, open and init, gain, offset, a window, a short and a long
// single exposure out of the DDR memory, then a live start and stop in stream mode. The level
// reads (0xBC) of the DDR reader and of the fill-level poll are left out: how often they come
// depends on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sequenced_api_rig.h"
#include "support/golden_trace.h"

namespace {

class SequencedGolden : public zv::test::SequencedApiRig, public ::testing::WithParamInterface<const char*> {};

TEST_P(SequencedGolden, OpenInitSettingsShortAndLongSingleAndLive) {
  const std::string model = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(model));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 20), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e6), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;

  zv::test::expect_golden_trace("usb3/" + model + ".trace",
                                "scan, open, init, gain 100, offset 20, region, a 20 ms and a 1 s single frame, "
                                "stream mode and init, live window, live start and stop",
                                zv::test::golden_lines(zv::test::controls_but(device_->trace(), {0xBC})));
}

INSTANTIATE_TEST_SUITE_P(Models, SequencedGolden, ::testing::Values("ACACIAC", "MIMOSAC", "HEMLOCKC", "BAOBABC", "WALNUTC"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
