// The YARROW sensor's arithmetic against hand-worked numbers: the line length by link, depth,
// mode and DDR; the frame and shutter line of an exposure with the amplifier window; the gain
// registers; the readout window.
#include <gtest/gtest.h>

#include "cameras/usb3/yarrow_timing.h"

namespace {

namespace yw = zv::yarrow;

TEST(YarrowTiming, TheLineLengthFollowsLinkDepthModeTrafficAndDdr) {
  struct Case {
    const char* name;
    yw::LineRequest request;
    uint32_t hmax_ref;
  };
  // Traffic lengthens the line only when streaming, by 128 per step on USB3 and 256 on USB2: 60 *
  // 128 + 780 = 8460, while the single-frame cases with traffic 60 or 10 stay at 1302.
  const std::vector<Case> cases = {
      {"USB3 8 bits, DDR on", {true, 8, true, 60, true}, 60 * 128 + 780},
      {"USB3 8 bits, DDR off", {true, 8, false, 0, false}, 621},
      {"USB3 16 bits stream", {true, 16, true, 60, true}, 60 * 128 + 1302},
      {"USB3 16 bits single", {true, 16, false, 60, true}, 1302},
      {"USB3 12 bits takes the 16-bit row", {true, 12, true, 1, true}, 128 + 1302},
      {"USB2 8 bits stream", {false, 8, true, 10, true}, 10 * 256 + 6702},
      {"USB2 16 bits stream", {false, 16, true, 10, true}, 10 * 256 + 8502},
      {"USB2 single", {false, 8, false, 10, true}, 1302},
  };
  for (const Case& c : cases) EXPECT_EQ(yw::line_reference(c.request), c.hmax_ref) << c.name;
}

TEST(YarrowTiming, TheFrameHoldsTheExposureWithTheShutterLineAndGrowsPastIt) {
  struct Case {
    const char* name;
    double time_us;
    uint32_t hmax_ref;
    double clock;
    uint32_t vmax_ref;
    double ampv;
    uint32_t vmax;
    int32_t eleshutter;
    uint8_t ampv_on;
    std::optional<uint32_t> ampv_end;
  };
  // A line lasts hmax_ref * clock: 1302 * 0.04 = 52.08 us, so 20 ms is 384 whole lines and the
  // shutter line is 3592 - 384 - 1 = 3207. Fewer than one line counts as one, giving 3590. One
  // second is 19201 lines, more than the frame, so vmax becomes 19201 and the shutter line stays
  // at 4. The amplifier window needs more than 10000 lines and ends 2000 before vmax.
  const std::vector<Case> cases = {
      {"20 ms at 16 bits", 20000, 1302, 0.04, 3592, 0, 3592, 3207, 0, std::nullopt},
      // One line at 8 bits and traffic 60 is 169.2 us: 80 us is the shortest exposure, not a
      // nearly whole frame.
      {"under one line", 80, 8460, 0.02, 3592, 0, 3592, 3590, 0, std::nullopt},
      {"exactly one line", 169.2, 8460, 0.02, 3592, 0, 3592, 3590, 0, std::nullopt},
      {"one and a half lines", 253.8, 8460, 0.02, 3592, 0, 3592, 3590, 0, std::nullopt},
      {"a frame and more", 1000000, 1302, 0.04, 3592, 0, 19201, 4, 1, 17201},
      {"AMPV 1 switches too", 1000000, 1302, 0.04, 3592, 1, 19201, 4, 1, 17201},
      {"AMPV 2 keeps the window off", 1000000, 1302, 0.04, 3592, 2, 19201, 4, 0, 17201},
      {"10000 lines: no window", 10000.5 * 20, 1000, 0.02, 3592, 0, 10000, 4, 0, std::nullopt},
      {"10001 lines: the window", 10001.5 * 20, 1000, 0.02, 3592, 0, 10001, 4, 1, 8001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const yw::FrameTiming t = yw::frame_timing(c.time_us, c.hmax_ref, c.clock, c.vmax_ref, c.ampv);
    EXPECT_EQ(t.vmax, c.vmax);
    EXPECT_EQ(t.eleshutter, c.eleshutter);
    EXPECT_EQ(t.ampv_on, c.ampv_on);
    EXPECT_EQ(t.ampv_window.has_value(), c.ampv_end.has_value());
    // The check above does not stop the test on a mismatch, so both values are tested before they
    // are read.
    if (t.ampv_window && c.ampv_end) {
      EXPECT_EQ(t.ampv_window->start, 8000u);
      EXPECT_EQ(t.ampv_window->end, *c.ampv_end);
    }
  }
}

TEST(YarrowTiming, GainTenthsUpToThirtyGoToRegister82AndTheRestTo84) {
  struct Case {
    double gain;
    uint16_t reg82, reg84;
  };
  // Up to 309 the whole gain sits in register 82. From 310 on, register 82 keeps its value for 300
  // and the excess goes to register 84 in the same encoding: 310 leaves 10, and 266 is what
  // register 82 holds for a gain of 10. Inputs are held to 0 to 580.
  const std::vector<Case> cases = {
      {0, 256, 256},   {10, 266, 256},  {100, 362, 256}, {300, 576, 256}, {309, 585, 256},
      {310, 576, 266}, {580, 576, 554}, {9999, 576, 554} /* held to 580 */, {-50, 256, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    const yw::GainRegisters g = yw::gain_registers(c.gain);
    EXPECT_EQ(g.reg82, c.reg82);
    EXPECT_EQ(g.reg84, c.reg84);
  }
}

TEST(YarrowTiming, TheSensorReadsFullWidthFramesAndTheHostCutsTheRegion) {
  const auto single = yw::plan_window({0, 0, 4656, 3522, 1, 1, false, 16});
  ASSERT_TRUE(single);
  // The sensor reads 34 lines more than the image needs: 3522 + 34 = 3556. A single frame adds 36
  // to that for vmax_ref, a stream only 2.
  EXPECT_EQ(single->vlines, 3556u);
  EXPECT_EQ(single->vmax_ref, 3592u);
  EXPECT_EQ(single->first_line, 34u);
  EXPECT_EQ(single->window.output, (zv::Rect{0, 0, 4720, 3556}));
  EXPECT_EQ(single->window.region, (zv::Rect{60, 13, 4656, 3522}));

  const auto stream = yw::plan_window({0, 0, 4656, 3522, 1, 1, true, 8});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->vmax_ref, 3558u);
  // The left margin depends on the mode, 56 for a stream and 60 for single frames at either depth.
  EXPECT_EQ(stream->window.region, (zv::Rect{56, 13, 4656, 3522}));

  const auto binned = yw::plan_window({100, 50, 1000, 10, 2, 2, false, 8});
  ASSERT_TRUE(binned);
  // Bins are multiplied out first: 10 * 2 + 34 = 54 lines, starting at 50 * 2 + 34 = 134. The
  // sensor start already covers the vertical offset, so the region's y stays 13, while x is cut by
  // the host at 60 + 100 * 2 = 260.
  EXPECT_EQ(binned->vlines, 54u);
  EXPECT_EQ(binned->first_line, 134u);
  EXPECT_EQ(binned->window.region, (zv::Rect{260, 13, 2000, 20}));
  EXPECT_EQ(binned->window.image_width, 1000u);

  // 4 + 34 would be 38 lines, which is raised to the minimum.
  EXPECT_EQ(yw::plan_window({0, 0, 100, 4, 1, 1, false, 8})->vlines, 50u) << "at least 50 lines";
}

TEST(YarrowTiming, AnAreaBeyondTheSensorWithTheBinsCountedIsRefused) {
  // The largest area that fits at 2x2: 2328 * 2 = 4656 and 1761 * 2 = 3522. One more column, or a
  // start of 1, passes the edge, and the plan comes back empty instead of being trimmed.
  EXPECT_TRUE(yw::plan_window({0, 0, 2328, 1761, 2, 2, false, 8}));
  EXPECT_FALSE(yw::plan_window({0, 0, 2329, 1761, 2, 2, false, 8}));
  EXPECT_FALSE(yw::plan_window({1, 0, 2328, 1761, 2, 2, false, 8}));
  EXPECT_FALSE(yw::plan_window({0, 0, 4656, 3522, 2, 2, false, 8}));
  EXPECT_FALSE(yw::plan_window({0, 0, 4656, 3523, 1, 1, false, 8}));
}

}  // namespace
