// A thread reading CCD frames (as a callback worker does) while the application changes the bin
// mode and the focus strip: each frame is read with the geometry of one moment, so nothing is
// written past the buffer or past the size reported with the frame, and (under the thread
// sanitizer) no setter writes what the read is reading.
#include <gtest/gtest.h>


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

}  // namespace
