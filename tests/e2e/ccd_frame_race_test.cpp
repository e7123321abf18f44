// A thread reading CCD frames (as a callback worker does) while the application changes the bin
// mode and the focus strip: each frame is read with the geometry of one moment, so nothing is
// written past the buffer or past the size reported with the frame, and (under the thread
// sanitizer) no setter writes what the read is reading. And the cooler's readings, the humidity
// and the reading progress polled on one thread while another steps the host cooler and changes
// the window: under the thread sanitizer, no step and no window change writes what a poll reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "e2e/ccd_rig.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

class CcdFrameRace : public zv::test::CcdCamera {};

TEST_F(CcdFrameRace, GeometryChangesNeverReachTheFrameBeingRead) {
  ASSERT_NO_FATAL_FAILURE(Open("PEAR", {}, 200));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000.0), ZORVEX_SUCCESS);
  const size_t buffer_bytes = GetZORVEXMemLength(handle_);
  ASSERT_GT(buffer_bytes, 0u);
  ASSERT_EQ(Single(buffer_bytes).result, ZORVEX_SUCCESS) << "a frame without a change beside it";

  zv::test::FrameReaderThread reader(buffer_bytes, [this](uint8_t* buffer, uint32_t* w, uint32_t* h, uint32_t* bpp,
                                                           uint32_t* channels) {
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_SUCCESS) return ZORVEX_ERROR;
    return GetZORVEXSingleFrame(handle_, w, h, bpp, channels, buffer);
  });

  // Bins 2 and 4 with a region inside both images, and the focus strip (the smaller readouts keep
  // the sanitizer runs short).
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    switch (round % 3) {
      case 0: ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 256, 200)); break;
      case 1: EXPECT_EQ(SetZORVEXFocusSetting(handle_, 0, 300), ZORVEX_SUCCESS); break;
      default: ASSERT_NO_FATAL_FAILURE(Window(4, 0, 0, 256, 200)); break;
    }
    // Now and then the reader gets two reads without a change, the second of them whole.
    if (round % 50 == 49) {
      EXPECT_TRUE(reader.two_more_reads()) << round;
    }
  }
  reader.stop();
  EXPECT_EQ(reader.bad(), 0) << "of " << reader.delivered() << " frames delivered";
  EXPECT_GT(reader.delivered(), 0);
}

// The host-cooled models of each family: the A-series', the old packet's, the new packet's.
class CcdCoolerPolls : public zv::test::CcdCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(CcdCoolerPolls, BesideCoolerStepsAndWindowChanges) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  std::atomic<bool> polling{true};
  std::thread regulate([&] {
    while (polling) SetZORVEXParam(handle_, CONTROL_COOLER, -10);
  });
  std::thread windows([&] {
    for (uint32_t bin = 1; polling; bin = bin == 1 ? 2 : 1) {
      SetZORVEXBinMode(handle_, bin, bin);
      SetZORVEXResolution(handle_, 0, 0, 64, 64);
    }
  });
  // No assertion may leave before the threads are joined.
  constexpr int kPolls = 300;
  for (int i = 0; i < kPolls; ++i) {
    GetZORVEXParam(handle_, CONTROL_COOLPWM);
    GetZORVEXParam(handle_, CONTROL_COOLTEMP);
    GetZORVEXReadingProgress(handle_);
    double humidity = 0;
    GetZORVEXHumidity(handle_, &humidity);
  }
  polling = false;
  regulate.join();
  windows.join();
  EXPECT_LE(GetZORVEXParam(handle_, CONTROL_COOLPWM), 255.0);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdCoolerPolls, ::testing::Values("COREGYPSUM", "POPLAR", "PEAR", "HOLLYS"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
