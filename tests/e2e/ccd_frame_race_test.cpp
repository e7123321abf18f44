// A thread reading CCD frames (as a callback worker does) while the application changes the bin
// mode and the focus strip: each frame is read with the geometry of one moment, so nothing is
// written past the buffer or past the size reported with the frame, and (under the thread
// sanitizer) no setter writes what the read is reading.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "e2e/ccd_rig.h"
#include "support/wait_until.h"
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

  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0}, delivered{0}, bad{0};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(buffer_bytes);
    while (!stop) {
      std::fill(buffer.begin(), buffer.end(), CcdFrame::kFill);
      uint32_t w = 0, h = 0, bpp = 0, channels = 0;
      if (ExpZORVEXSingleFrame(handle_) == ZORVEX_SUCCESS &&
          GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data()) == ZORVEX_SUCCESS) {
        const uint64_t reported = uint64_t{w} * h * (bpp / 8) * channels;
        const bool tail_untouched =
            reported <= buffer.size() && std::all_of(buffer.begin() + static_cast<ptrdiff_t>(reported), buffer.end(),
                                                     [](uint8_t b) { return b == CcdFrame::kFill; });
        if (w == 0 || h == 0 || !tail_untouched) ++bad;
        ++delivered;
      }
      ++attempts;
    }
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
      const int seen = attempts;
      EXPECT_TRUE(zv::test::wait_until([&] { return attempts >= seen + 2; }, std::chrono::seconds(60))) << round;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << delivered << " frames delivered";
  EXPECT_GT(delivered, 0);
}

}  // namespace
