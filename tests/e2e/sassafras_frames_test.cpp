// SASSAFRAS frames through the exports: live frames at 8 bits of the row window, with the frame
// after a change dropped (its byte count returned) and the next one delivered.
#include <gtest/gtest.h>

#include <vector>

#include "e2e/sassafras_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

class SassafrasFrames : public zv::test::SassafrasCamera {
 protected:
  // The next answer of the live getter other than "no frame yet".
  uint32_t NextLive(std::vector<uint8_t>& frame, uint32_t& w, uint32_t& h) {
    uint32_t bpp = 0, channels = 0, got = ZORVEX_ERROR;
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return (got = GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data())) != ZORVEX_ERROR; },
        std::chrono::seconds(10)));
    return got;
  }
};

TEST_F(SassafrasFrames, LiveDropsTheFrameAfterAGainChange) {
  Open("SASSAFRASC", 5, /*stream=*/true, /*live_rows=*/134);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 100, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().chipoutputsizey, 134u);
  std::vector<uint8_t> frame(GetZORVEXMemLength(handle_));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0;
  // The initialisation's settings count as a change: at most one frame goes before the first.
  uint32_t first = NextLive(frame, w, h);
  if (first != 0) first = NextLive(frame, w, h);
  ASSERT_EQ(first, 0u);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 100u);

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 40), ZORVEX_SUCCESS);
  EXPECT_EQ(NextLive(frame, w, h), 9600u * 134) << "dropped, its length returned";
  EXPECT_EQ(NextLive(frame, w, h), 0u);
  EXPECT_EQ(NextLive(frame, w, h), 0u);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
