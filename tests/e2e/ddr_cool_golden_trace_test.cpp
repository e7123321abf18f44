// What each DDR-cooled model sends its camera, kept as a golden request trace
// (tests/support/golden_trace.h): scan, open and init, gain, offset, a window, a short and a long
// exposure, a single frame, a live start and stop in stream mode (FICUSC also the very long
// regime). The DDR level reads are left out: how often a wait polls depends on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_sensor_rig.h"
#include "support/golden_trace.h"

namespace {

class DdrCoolGolden : public zv::test::StreamSensorRig, public ::testing::WithParamInterface<const char*> {};

TEST_P(DdrCoolGolden, OpenInitSettingsExposuresSingleFrameAndLive) {
  const std::string model = GetParam();
  Open(model);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 20), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6), ZORVEX_SUCCESS);
  if (model == "FICUSC") {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 500e6), ZORVEX_SUCCESS);
  }
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;

  std::vector<zv::sim::TraceEntry> entries;
  for (const zv::sim::TraceEntry& e : device_->trace().entries())
    if (e.kind == zv::sim::TraceEntry::Kind::Control && !e.is_request(0xBC)) entries.push_back(e);
  zv::test::expect_golden_trace("usb3/" + model + ".trace",
                                "scan, open, init, gain, offset, region, a 2 s exposure" +
                                    std::string(model == "FICUSC" ? ", a 500 s exposure" : "") +
                                    ", a 20 ms single frame, stream mode, live window, live start and stop",
                                zv::test::golden_lines(entries));
}

INSTANTIATE_TEST_SUITE_P(Models, DdrCoolGolden,
                         ::testing::Values("CATALPAM", "CATALPAC", "TERNELDERF", "FICUSC", "KAURIM", "KAURIC"));

}  // namespace
