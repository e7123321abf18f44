// PINE's live row window as a pure plan: the rows the camera reads (LowLevelA2's Y and YSTART),
// where the image lies in them, and a region past the output's width made the whole width.
#include <gtest/gtest.h>

#include "cameras/lowlevel/pine.h"

namespace {

using zv::Rect;
using zv::lowlevel::kPineLiveRows;
using zv::lowlevel::live_row_window;

struct LiveCase {
  const char* name;
  Rect request;
  uint32_t bin;
  uint16_t a2_rows, a2_ystart;
  Rect output, region;
};

class PineLiveWindow : public ::testing::TestWithParam<LiveCase> {};

TEST_P(PineLiveWindow, ReadsTheRowsOfTheRegionWithTheImageTwelveDownAndEightIn) {
  const LiveCase& c = GetParam();
  const zv::WindowKey key{.request = c.request, .xbin = c.bin, .ybin = c.bin, .bits = 8, .stream = true};
  const auto w = live_row_window(kPineLiveRows, key);
  EXPECT_EQ(w.a2_rows, c.a2_rows);
  EXPECT_EQ(w.a2_ystart, c.a2_ystart);
  EXPECT_EQ(w.window.output, c.output);
  EXPECT_EQ(w.window.region, c.region);
  EXPECT_EQ(w.window.image_width, c.request.width);
  EXPECT_EQ(w.window.image_height, c.request.height);
  EXPECT_EQ(w.window.key, key);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, PineLiveWindow, ::testing::Values(
    LiveCase{"Region100Down", {0, 100, 1000, 500}, 1, 512, 100, {0, 0, 2496, 512}, {8, 12, 1000, 500}},
    LiveCase{"WholeImage", {0, 0, 2456, 2068}, 1, 2080, 0, {0, 0, 2496, 2080}, {8, 12, 2456, 2068}},
    LiveCase{"Binned", {10, 50, 500, 250}, 2, 512, 100, {0, 0, 2496, 512}, {28, 12, 1000, 500}},
    // Eight columns in, a region reaching the last columns runs past the output: the whole width.
    LiveCase{"PastTheWidth", {0, 0, 1248, 10}, 2, 32, 0, {0, 0, 2496, 32}, {0, 12, 2496, 20}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
