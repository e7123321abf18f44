// What each low-level model sends its camera, kept as golden request traces
// (tests/support/golden_trace.h), one per model and mode: scan, open and init, then in
// single-frame mode gain, offset, a region and a single frame (out of the DDR memory, or the stream), in stream
// mode gain, offset, a region and a live start and stop. The DDR level reads are left out: how
// often a wait polls depends on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "e2e/lowlevel_rig.h"

namespace {

class LowLevelGolden : public zv::test::LowLevelCameraTest,
                       public ::testing::WithParamInterface<std::tuple<const char*, uint8_t>> {};

TEST_P(LowLevelGolden, OpenInitSettingsAndAFrame) {
  const auto [model_name, stream] = GetParam();
  Open(model_name, stream);
  ExpectGoldenSession(model_name, stream);
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelGolden,
                         ::testing::Combine(::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "CALCITE", "SALLOWPRO",
                                                              "KITEMOORM", "PINE", "LAUREL", "OSAGEVALE", "IRONWOODC",
                                                              "NEEMC", "PAPAYA", "MAGNOLIA"),
                                            ::testing::Values(uint8_t{0}, uint8_t{1})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 0 ? "_single" : "_stream");
                         });

}  // namespace
