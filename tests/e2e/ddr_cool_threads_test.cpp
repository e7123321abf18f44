// The DDR-cooled cameras with the library's reader, the application's calls and the camera's
// faults at once: a single frame after a live run while the camera streams, a close after a
// cancel, CATALPA's DDR read against a camera that over-reports its level, sends no head, never
// sends the frame or is unplugged, and an unplug during a KAURI live stream.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "sim/ddr_memory.h"
#include "stream_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::DdrLayout;
using zv::sim::DdrMemory;

class DdrCoolThreads : public zv::test::StreamSensorRig {
 protected:
  // The next DDR captures of CATALPA's single frames lay their frames out as `layout` does.
  void CaptureAs(const DdrLayout& layout, bool fill = true) {
    auto& usb3 = sensor().usb3();
    usb3.set_ddr_capture([&usb3, layout, fill](DdrMemory& ddr, uint32_t frames) {
      ddr.set_layout(layout);
      ddr.capture(usb3.format(), fill ? frames : 0);
    });
  }
  std::future<uint32_t> ReadSingleAsync() {
    return std::async(std::launch::async, [this] {
      return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data());
    });
  }
  static constexpr DdrLayout kCatalpaLayout{.head_ends_packet = true};
};

TEST_F(DdrCoolThreads, FicusSingleFrameAfterALiveRunWhileTheCameraStreams) {
  Open("FICUSC");
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Single(), ZORVEX_SUCCESS);
    EXPECT_EQ(w_, 640u);
    EXPECT_EQ(h_, 480u);
    EXPECT_TRUE(IsRegionOfASensorFrame(0, 24, 640, 480));
  }
}

TEST_F(DdrCoolThreads, ACloseAfterACancelDuringLive) {
  Open("KAURIC");
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
}

TEST_F(DdrCoolThreads, CatalpaOverReportedLevelWritesNothingPastTheBuffer) {
  Open("CATALPAM");
  // Twice the two frames' units: the read takes what comes, bounded by the frame buffer.
  DdrLayout layout = kCatalpaLayout;
  layout.extra_level_units = 12668;
  CaptureAs(layout);
  set_scale(40);  // the read runs into its transfer timeouts
  const uint32_t got = Single();
  EXPECT_TRUE(got == ZORVEX_SUCCESS || got == ZORVEX_ERROR) << got;
}

TEST_F(DdrCoolThreads, CatalpaFrameWithoutHeadIsAnError) {
  Open("CATALPAM");
  DdrLayout layout = kCatalpaLayout;
  layout.head = false;
  CaptureAs(layout);
  set_scale(40);  // the read runs into its transfer timeouts
  EXPECT_EQ(Single(), ZORVEX_ERROR);
}

TEST_F(DdrCoolThreads, CatalpaCancelHoldsTheReadInItsFillWaitAndEndsIt) {
  Open("CATALPAM");
  CaptureAs(kCatalpaLayout, /*fill=*/false);  // the frame never comes
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadSingleAsync();
  ASSERT_TRUE(zv::test::wait_until([&] { return !device_->trace().controls(0xBC).empty(); }));
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the read waits";
  EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(zv::test::ends_in_time(read));
  EXPECT_EQ(read.get(), ZORVEX_ERROR);
}

TEST_F(DdrCoolThreads, CatalpaUnplugDuringTheDdrReadIsAnError) {
  Open("CATALPAM");
  CaptureAs(kCatalpaLayout, /*fill=*/false);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = ReadSingleAsync();
  ASSERT_TRUE(zv::test::wait_until([&] { return !device_->trace().controls(0xBC).empty(); }));
  // The read ends at the latest when its fill wait runs out (the exposure and a minute's margin).
  set_scale(100);
  device_->unplug();
  ASSERT_TRUE(zv::test::ends_in_time(read));
  EXPECT_EQ(read.get(), ZORVEX_ERROR);
}

TEST_F(DdrCoolThreads, KauriUnplugDuringALiveStream) {
  Open("KAURIC");
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  ExpectUnplugEndsLiveReading();
}

}  // namespace
