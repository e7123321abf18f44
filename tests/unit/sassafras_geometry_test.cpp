// The SASSAFRAS row window and the areas reported at each bin, against the cameras' own numbers.
#include <gtest/gtest.h>

#include <vector>

#include "cameras/lowlevel/sassafras_geometry.h"

namespace {

namespace ll = zv::lowlevel;

// Holds only what differs between cases. The output always starts at 0,0 and is 9600 wide, so the
// loop supplies those numbers itself.
struct Expected {
  uint32_t output_height;
  uint32_t roi_x, roi_y, roi_xsize, roi_ysize;
  uint16_t ystart;
  bool moved = false;
};

// Rows read are the unbinned height plus 34 trim rows, raised to 300 for a single frame: 100 rows
// give 134 in a stream but 300 otherwise. The region therefore begins at row 34 in each case.
// YSTART is the first row, rounded up to even, plus 25, so rows 1 and 2 both give 27.
TEST(SassafrasRowWindow, RegionsGiveTheOutputTheRegionAndTheA2Window) {
  struct Case {
    const char* name;
    ll::RowWindowRequest request;
    Expected expected;
  };
  // Ignoring the overscan moves the start 24 columns right, so 100 becomes 124. At full width 24 +
  // 9600 would pass the sensor's edge, so the start goes back to 0 and start_moved reports it. At
  // bin 2 the request is doubled first: column 10, width 4790 and height 3161 become 20, 9580 and
  // 6322, and 6322 + 34 gives 6356 rows.
  const std::vector<Case> cases = {
      {"full sensor, single", {.x = 0, .y = 0, .xsize = 9600, .ysize = 6422}, {6456, 0, 34, 9600, 6422, 25}},
      {"full sensor, overscan ignored: moved back to column 0",
       {.x = 0, .y = 0, .xsize = 9600, .ysize = 6422, .ignore_overscan = true},
       {6456, 0, 34, 9600, 6422, 25, true}},
      {"100 rows, single: at least 300", {.x = 0, .y = 100, .xsize = 1000, .ysize = 100}, {300, 0, 34, 1000, 100, 125}},
      {"100 rows, stream: trim rows only", {.x = 0, .y = 100, .xsize = 1000, .ysize = 100, .stream = true},
       {134, 0, 34, 1000, 100, 125}},
      {"overscan ignored shifts the start", {.x = 100, .y = 0, .xsize = 1000, .ysize = 100, .ignore_overscan = true},
       {300, 124, 34, 1000, 100, 25}},
      {"stream never skips the overscan",
       {.x = 100, .y = 0, .xsize = 1000, .ysize = 100, .stream = true, .ignore_overscan = true},
       {134, 100, 34, 1000, 100, 25}},
      {"first row 2: YSTART odd", {.x = 0, .y = 2, .xsize = 8, .ysize = 8}, {300, 0, 34, 8, 8, 27}},
      {"first row 1: the same YSTART", {.x = 0, .y = 1, .xsize = 8, .ysize = 8}, {300, 0, 34, 8, 8, 27}},
      {"bin 2: unbinned region, rows doubled", {.x = 10, .y = 50, .xsize = 4790, .ysize = 3161, .xbin = 2, .ybin = 2},
       {6356, 20, 34, 9580, 6322, 125}},
      {"bin 2, overscan ignored, moved but never below 0",
       {.x = 0, .y = 0, .xsize = 4800, .ysize = 3211, .xbin = 2, .ybin = 2, .ignore_overscan = true},
       {6456, 0, 34, 9600, 6422, 25, true}},
  };
  for (const Case& c : cases) {
    const auto w = ll::row_window(ll::kSassafrasRows, c.request);
    // Has to stop the test, since the lines below read through the optional.
    ASSERT_TRUE(w.has_value()) << c.name;
    const Expected& e = c.expected;
    EXPECT_EQ(w->window.output, (zv::Rect{0, 0, 9600, e.output_height})) << c.name;
    EXPECT_EQ(w->a2_rows, e.output_height) << c.name;
    EXPECT_EQ(w->window.region, (zv::Rect{e.roi_x, e.roi_y, e.roi_xsize, e.roi_ysize})) << c.name;
    // The image size stays in the request's binned pixels while the region is in sensor pixels:
    // 4790 against 9580 in the first bin 2 case.
    EXPECT_EQ(w->window.image_width, c.request.xsize) << c.name;
    // The areas follow the bins, not the region.
    EXPECT_FALSE(w->window.effective.has_value()) << c.name;
    EXPECT_EQ(w->a2_ystart, e.ystart) << c.name;
    EXPECT_EQ(w->start_moved, e.moved) << c.name;
  }
}

// The limits apply to the unbinned request, 9600 by 6422, so a size that fits at bin 1 can fail at
// bin 2: 6422 rows become 12844.
TEST(SassafrasRowWindow, RegionsLeavingTheSensorAreRefused) {
  struct Case {
    const char* name;
    ll::RowWindowRequest request;
  };
  // The last two would pass if the arithmetic were done in 32 bits: 0xFFFFFFFF + 2 wraps to 1, and
  // 0x80000001 * 2 wraps to 2. Both must be judged by their true size.
  const std::vector<Case> cases = {
      {"one column too far", {.x = 1, .y = 0, .xsize = 9600, .ysize = 6422}},
      {"one row too far", {.x = 0, .y = 1, .xsize = 9600, .ysize = 6422}},
      {"full height at bin 2", {.x = 0, .y = 0, .xsize = 4800, .ysize = 6422, .xbin = 2, .ybin = 2}},
      {"full width at bin 2", {.x = 0, .y = 0, .xsize = 9600, .ysize = 100, .xbin = 2, .ybin = 2}},
      {"a sum that wraps 32 bits", {.x = 0xFFFFFFFFu, .y = 0, .xsize = 2, .ysize = 100}},
      {"a product that wraps 32 bits", {.x = 0, .y = 0, .xsize = 0x80000001u, .ysize = 100, .xbin = 2, .ybin = 2}},
  };
  for (const Case& c : cases) EXPECT_FALSE(ll::row_window(ll::kSassafrasRows, c.request).has_value()) << c.name;
}

// A live window whose image lies some rows down and columns in from the frame's start: rows of
// the region plus the extra rows, YSTART the first row itself.
TEST(SassafrasRowWindow, LiveWindowsWithTheImageInsetReadTheExtraRows) {
  struct Case {
    const char* name;
    ll::RowWindowRules rules;
    ll::RowWindowRequest request;
    uint32_t rows;
    zv::Rect region;
    uint16_t ystart;
  };
  // The extra rows and the image's place in the frame are separate numbers: the second case reads
  // 34 extra rows but has its image only 28 down.
  constexpr auto live = [](uint32_t width, uint32_t height, uint32_t extra, uint32_t top, uint32_t left) {
    return ll::RowWindowRules{.width = width, .height = height, .trim_top = extra,
                              .ystart_form = ll::YStartForm::Offset, .stream_roi_top = top,
                              .stream_roi_left = left, .wide_region = ll::WideRegion::FullWidth};
  };
  // 500 rows plus 12 extra make 512, and 1000 plus 34 make 1034. With the Offset form YSTART is
  // the requested row unchanged, 100 in the first case, with no 25 added.
  const std::vector<Case> cases = {
      {"12 extra rows, the image 12 down and 8 in", live(2496, 2068, 12, 12, 8),
       {.x = 0, .y = 100, .xsize = 1000, .ysize = 500, .stream = true}, 512, {8, 12, 1000, 500}, 100},
      {"34 extra rows, the image 28 down and 48 in", live(4212, 2816, 34, 28, 48),
       {.x = 0, .y = 0, .xsize = 1000, .ysize = 1000, .stream = true}, 1034, {48, 28, 1000, 1000}, 0},
  };
  for (const Case& c : cases) {
    const auto w = ll::row_window(c.rules, c.request);
    ASSERT_TRUE(w.has_value()) << c.name;
    EXPECT_EQ(w->a2_rows, c.rows) << c.name;
    EXPECT_EQ(w->window.region, c.region) << c.name;
    EXPECT_EQ(w->a2_ystart, c.ystart) << c.name;
  }
}

// Each number is the bin 1 value divided by the bin with the remainder dropped: at bin 3, 6388
// gives 2129 and 10 gives 3. At bin 1 the first area starts after the 24 overscan columns and ends
// at the sensor's edge, 24 + 9576 = 9600.
TEST(SassafrasRowWindow, AreasFollowTheBins) {
  struct Case {
    uint32_t bin;
    ll::BinAreas areas;
  };
  const std::vector<Case> cases = {
      {1, {24, 0, 9576, 6388, 0, 0, 10, 6388}},
      {2, {12, 0, 4788, 3194, 0, 0, 5, 3194}},
      {3, {8, 0, 3192, 2129, 0, 0, 3, 2129}},
  };
  for (const Case& c : cases) EXPECT_EQ(ll::bin_areas(ll::kSassafrasRows, c.bin, c.bin), c.areas) << c.bin;
}

}  // namespace
