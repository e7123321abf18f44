// What each low-level model sends its camera, kept as golden request traces
// (tests/support/golden_trace.h), one per model and mode: scan, open and init, then in
// single-frame mode gain, offset, a region and a single frame out of the DDR memory, in stream
// mode gain, offset, a region and a live start and stop. The DDR level reads are left out: how
// often a wait polls depends on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

class LowLevelGolden : public zv::test::LowLevelCameraTest,
                       public ::testing::WithParamInterface<std::tuple<const char*, uint8_t>> {};

TEST_P(LowLevelGolden, OpenInitSettingsAndAFrame) {
  const auto [model_name, stream] = GetParam();
  Open(model_name, stream);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 40), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  if (stream == 0) {
    // The region's frame at most (three channels of 16 bits), not the largest sensors' whole one.
    std::vector<uint8_t> frame(256 * 128 * 6);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  } else {
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  }
  CloseZORVEX(handle_);
  handle_ = 0;

  const std::string mode = stream == 0 ? "single" : "stream";
  zv::test::expect_golden_trace("lowlevel/" + std::string(model_name) + "_" + mode + ".trace",
                                "scan, open, " + mode + " mode, init, gain 40, offset 10, 20 ms, region 16 32 256 128, " +
                                    (stream == 0 ? "a single frame" : "live start and stop"),
                                zv::test::golden_lines(zv::test::controls_but(device_->trace(), {0xBC})));
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelGolden,
                         ::testing::Combine(::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "CALCITE", "SALLOWPRO",
                                                              "OSAGEVALE", "IRONWOODC", "NEEMC", "PAPAYA",
                                                              "MAGNOLIA"),
                                            ::testing::Values(uint8_t{0}, uint8_t{1})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 0 ? "_single" : "_stream");
                         });

}  // namespace
