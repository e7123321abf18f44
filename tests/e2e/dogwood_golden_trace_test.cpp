// What each DOGWOOD model sends its camera, kept as a golden request trace
// (tests/support/golden_trace.h): scan, open and init, a 50 ms single frame of a region out of
// the DDR memory, a 10 s exposure's timing, and a live start and stop in stream mode. The DDR
// level reads are left out: how often a wait polls depends on the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/dogwood_rig.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

class DogwoodGolden : public zv::test::DogwoodCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(DogwoodGolden, OpenInitSingleFrameLongExposureAndLive) {
  Open(GetParam());
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 20), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(model().state().shr, 1249u);

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10e6), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 11), ZORVEX_SUCCESS);  // sends the timing
  EXPECT_EQ(model().state().vmax, 542304u);
  EXPECT_EQ(model().usb3().fpga().quantity({12, 13, 9, 10}), 542104u);

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;

  std::vector<zv::sim::TraceEntry> entries;
  for (const zv::sim::TraceEntry& e : device_->trace().entries())
    if (e.kind == zv::sim::TraceEntry::Kind::Control && !e.is_request(0xBC)) entries.push_back(e);
  zv::test::expect_golden_trace(std::string("usb3/") + GetParam() + ".trace",
                                "scan, open, init, 8 bits, gain, offset, region, a 50 ms single frame, 10 s timing, "
                                "stream mode, live window, live start and stop",
                                zv::test::golden_lines(entries));
}

INSTANTIATE_TEST_SUITE_P(Models, DogwoodGolden, ::testing::Values("DOGWOOD", "DOGWOODC"));

}  // namespace
