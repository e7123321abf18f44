// The old CCD models' geometry: the mode rows against the models' numbers, how
// each bin policy writes a mode, the region check with its overscan shift, and
// the focus strips.
#include "cameras/ccd/ccd_modes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using zv::ccd::Area;
using zv::ccd::BinMode;
using zv::ccd::ChipState;
using zv::ccd::Model;
using zv::ccd::Region;
using zv::ccd::Skips;

// The tests check the pure functions that plan a mode change for the old CCD models, without a
// camera. A bin pair selects a mode row, bin_mode_update says which fields that choice writes, and
// chip_resolution later checks a region against the state left behind and says what is applied
// again. Focus strips take a separate path, turning a row position into skip counts or, for
// GINKGO, into a crop. This list feeds the area check, so a model must be in it for its rows to be
// covered.
constexpr Model kAllModels[] = {Model::kOsier, Model::kPear,     Model::kHazell,  Model::kJuniper,
                                Model::kLarch, Model::kHazelPro, Model::kPecan,   Model::kViewBalsap,
                                Model::kElder, Model::kGinkgo,   Model::kBalsaPro};

// The row is dereferenced without a check, so the model must have the mode: ELDER has no 4x4 row
// and must not be asked for one. The enum value serves directly as the index into modes.
const zv::ccd::ModeRow& mode_row(Model model, BinMode mode) {
  return *zv::ccd::geometry(model).modes[static_cast<size_t>(mode)];
}

TEST(CcdModeTable, RowsCarryTheModelsNumbers) {
  struct Case {
    Model model;
    BinMode mode;
    uint8_t hbin, vbin;
    uint32_t line, vertical, extra, psize, width, height;
  };
  // The readout need not have the image's shape. OSIER 4x4 reads lines of 1024 for an image 512
  // wide, and HAZELPRO 1x1 reads 1015 lines of 6656, which is two image rows of 3328 per line.
  // psize follows no common formula: it is line times vertical for OSIER 1x1 (2048 * 1500), twice
  // that for PEAR 2x2 and only eight lines for HAZELL 1x1 (8 * 3328), so it has to be listed, not
  // computed.
  const Case cases[] = {
      {Model::kOsier, BinMode::k1x1, 1, 1, 2048, 1500, 0, 3072000, 2048, 1500},
      {Model::kOsier, BinMode::k4x4, 2, 4, 1024, 375, 0, 384000, 512, 375},
      {Model::kPear, BinMode::k2x2, 2, 2, 1428, 1120, 0, 3198720, 1428, 1120},
      {Model::kPear, BinMode::k4x4, 2, 4, 1536, 560, 0, 1720320, 768, 560},
      {Model::kHazell, BinMode::k1x1, 1, 1, 3328, 2030, 1200, 26624, 3328, 2030},
      {Model::kHazell, BinMode::k4x4, 2, 4, 1664, 508, 0, 26624, 832, 508},
      {Model::kJuniper, BinMode::k1x1, 1, 1, 2816, 3964, 1050, 28160, 2816, 3940},
      {Model::kJuniper, BinMode::k4x4, 1, 4, 2816, 992, 1050, 225280, 704, 985},
      {Model::kLarch, BinMode::k2x2, 1, 2, 3328, 2340, 1190, 33280, 1664, 2320},
      {Model::kLarch, BinMode::k4x4, 1, 4, 3328, 1170, 1190, 133120, 832, 1160},
      {Model::kHazelPro, BinMode::k1x1, 1, 1, 6656, 1015, 1500, 26624, 3328, 2030},
      {Model::kHazelPro, BinMode::k2x2, 2, 1, 3328, 1015, 1250, 26624, 1664, 1015},
      {Model::kHazelPro, BinMode::k4x4, 2, 2, 3328, 507, 0, 3375104, 832, 507},
      {Model::kPecan, BinMode::k1x1, 1, 1, 3584, 2728, 1045, 71680, 3584, 2728},
      {Model::kPecan, BinMode::k4x4, 2, 4, 1792, 682, 1043, 35840, 896, 682},
      {Model::kViewBalsap, BinMode::k4x4, 2, 4, 718, 262, 0, 376320, 359, 262},
      {Model::kElder, BinMode::k1x1, 1, 1, 800, 596, 0, 954368, 800, 596},
      {Model::kElder, BinMode::k2x2, 2, 2, 400, 298, 0, 238592, 400, 298},
      {Model::kGinkgo, BinMode::k2x2, 2, 2, 1056, 1036, 0, 40960, 1056, 1036},
      {Model::kBalsaPro, BinMode::k4x4, 2, 4, 720, 263, 0, 102400, 360, 263},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " mode " << int(c.mode));
    const auto& r = mode_row(c.model, c.mode);
    EXPECT_EQ(r.hbin, c.hbin);
    EXPECT_EQ(r.vbin, c.vbin);
    EXPECT_EQ(r.line_size, c.line);
    EXPECT_EQ(r.vertical_size, c.vertical);
    EXPECT_EQ(r.extra_pixels, c.extra);
    EXPECT_EQ(r.psize, c.psize);
    EXPECT_EQ(r.image_width, c.width);
    EXPECT_EQ(r.image_height, c.height);
  }
  EXPECT_EQ(mode_row(Model::kPear, BinMode::k1x1).effective, (Area{50, 19, 2758, 2208}));
  EXPECT_EQ(mode_row(Model::kJuniper, BinMode::k2x2).overscan, (Area{1350, 50, 15, 1880}));
  EXPECT_EQ(mode_row(Model::kGinkgo, BinMode::k4x4).overscan, (Area{4, 8, 8, 480}));
  // The oddities are kept as the firmware reports them.
  EXPECT_EQ(mode_row(Model::kOsier, BinMode::k2x2).effective, (Area{30, 10, 970, 70}));
  EXPECT_EQ(mode_row(Model::kViewBalsap, BinMode::k1x1).overscan, (Area{10, 19, 10, 2208}));
}

// A mistyped number shows as an area sticking out of its image; the readout
// must hold the image.
TEST(CcdModeTable, AreasLieInsideTheImageAndTheReadoutHoldsIt) {
  for (Model model : kAllModels) {
    for (const auto& row : zv::ccd::geometry(model).modes) {
      // A model may lack a mode, as ELDER lacks 4x4.
      if (!row) continue;
      SCOPED_TRACE(testing::Message()
                   << "model " << int(model) << " " << row->image_width << "x" << row->image_height);
      // Compared by pixel count, not side by side, because HAZELPRO's readout has fewer lines than
      // its image has rows. The products are taken in 64 bits so that a mistyped number cannot
      // wrap and pass.
      EXPECT_GE(uint64_t{row->line_size} * row->vertical_size,
                uint64_t{row->image_width} * row->image_height);
      for (const auto& area : {row->effective, row->overscan}) {
        // The overscan of VIEWBALSAP's 1436-wide row is exempt: it is kept as reported, running
        // down to row 19 + 2208 = 2227. The areas are compared by value, so the width test is what
        // ties the exemption to one mode.
        if (!area || (model == Model::kViewBalsap && row->image_width == 1436 && area == row->overscan))
          continue;
        EXPECT_LE(area->x + area->width, row->image_width);
        EXPECT_LE(area->y + area->height, row->image_height);
      }
    }
  }
  const auto& elder = zv::ccd::geometry(Model::kElder);
  EXPECT_FALSE(elder.modes[2].has_value());
  EXPECT_FALSE(elder.modes[0]->effective.has_value());
  EXPECT_FALSE(elder.modes[0]->overscan.has_value());
  EXPECT_FALSE(zv::ccd::geometry(Model::kBalsaPro).modes[0]->effective.has_value());
}

TEST(CcdBinMode, PairsMapToTheThreeModes) {
  struct Case {
    uint32_t xbin, ybin;
    BinMode mode;
  };
  // Only the exact pairs 1x1 and 2x2 have modes of their own; every other pair here, even 0x0,
  // falls to 4x4. JUNIPER's focus strip depends on this, as its bins of 1 x 99 must read as 4x4.
  const Case cases[] = {{1, 1, BinMode::k1x1}, {2, 2, BinMode::k2x2}, {4, 4, BinMode::k4x4},
                        {3, 3, BinMode::k4x4}, {1, 2, BinMode::k4x4}, {1, 99, BinMode::k4x4},
                        {0, 0, BinMode::k4x4}};
  for (const Case& c : cases)
    EXPECT_EQ(zv::ccd::bin_mode_for(c.xbin, c.ybin), c.mode) << c.xbin << "x" << c.ybin;
}

TEST(CcdBinMode, EachPolicyWritesItsFields) {
  struct Case {
    Model model;
    uint32_t xbin, ybin;
    uint32_t camxbin, camybin, width;
    bool readout, vertical, vertical_if_unset;
    // An empty value means the extra pixels are left as they are, which differs from writing 0.
    std::optional<uint32_t> extra;
    bool effective, overscan, whole_region, sends, prints;
  };
  // The stored bins may differ from the mode used. OSIER asked for 3x3 keeps 3x3 beside the 4x4
  // image 512 wide, while GINKGO asked for 3x1 stores 4x4. HAZELL 4x4 sets the conditional
  // vertical size flag in place of the plain one, so the two are not expected together.
  const Case cases[] = {
      // Bins as asked with the 4x4 image; the readout waits for
      // SetChipResolution.
      {Model::kOsier, 3, 3, 3, 3, 512, false, false, false, 0, true, true, false, false, false},
      {Model::kLarch, 2, 2, 2, 2, 1664, false, false, false, 0, true, true, false, false, false},
      {Model::kJuniper, 2, 2, 2, 2, 1408, true, true, false, 1050, true, true, true, false, false},
      {Model::kHazelPro, 1, 1, 1, 1, 3328, true, true, false, 1500, true, true, true, false, true},
      {Model::kGinkgo, 3, 1, 4, 4, 528, true, true, false, 0, true, true, true, true, false},
      {Model::kHazell, 4, 4, 4, 4, 832, true, false, true, 0, true, true, false, false, false},
      {Model::kBalsaPro, 2, 2, 2, 2, 720, true, true, false, 0, false, true, true, false, true},
      {Model::kViewBalsap, 1, 4, 4, 4, 359, false, false, false, std::nullopt, true, true, false, false,
       false},
      {Model::kElder, 2, 2, 2, 2, 400, true, true, false, 0, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " " << c.xbin << "x" << c.ybin);
    const auto u = zv::ccd::bin_mode_update(c.model, c.xbin, c.ybin);
    // Later checks read through row, so a null one has to end the test here.
    ASSERT_NE(u.row, nullptr);
    EXPECT_EQ(u.camxbin, c.camxbin);
    EXPECT_EQ(u.camybin, c.camybin);
    EXPECT_EQ(u.row->image_width, c.width);
    EXPECT_EQ(u.readout, c.readout);
    EXPECT_EQ(u.vertical_size, c.vertical);
    EXPECT_EQ(u.vertical_size_if_unset, c.vertical_if_unset);
    EXPECT_EQ(u.extra_pixels, c.extra);
    EXPECT_EQ(u.effective_area, c.effective);
    EXPECT_EQ(u.overscan_area, c.overscan);
    EXPECT_EQ(u.whole_image_region, c.whole_region);
    EXPECT_EQ(u.sends_now, c.sends);
    EXPECT_EQ(u.prints_bin_mode, c.prints);
  }
  // The register flags belong to single models and are checked apart from the table.
  EXPECT_TRUE(zv::ccd::bin_mode_update(Model::kHazell, 2, 2).clears_reg36);
  EXPECT_TRUE(zv::ccd::bin_mode_update(Model::kHazelPro, 4, 4).sets_reg19);
  EXPECT_FALSE(zv::ccd::bin_mode_update(Model::kBalsaPro, 1, 1).resets_registers);
}

TEST(CcdBinMode, ElderIgnoresPairsItHasNoModeFor) {
  // All three pairs map to 4x4, the mode ELDER lacks. The null row tells the caller that the
  // request changes nothing, so it must be tested before any field of the row is read.
  for (auto [x, y] : {std::pair{4u, 4u}, {1u, 2u}, {3u, 3u}}) {
    const auto u = zv::ccd::bin_mode_update(Model::kElder, x, y);
    EXPECT_EQ(u.row, nullptr) << x << "x" << y;
    EXPECT_FALSE(u.readout || u.image);
  }
}

// Builds the state a model is in after a mode was applied in full. The shift turns the enum values
// 0, 1 and 2 into bins of 1, 2 and 4, so it depends on the order of the enum. A mode without an
// effective area gets an all-zero one, which makes an overscan shift of nothing.
ChipState state_at(Model model, BinMode mode, bool ignore_overscan = false) {
  const auto& row = mode_row(model, mode);
  const uint32_t bins = 1u << static_cast<uint32_t>(mode);
  return ChipState{bins,           bins, row.image_width, row.image_height, row.effective.value_or(Area{}),
                   ignore_overscan};
}

TEST(CcdChipResolution, BinsOnlyModelTakesTheModesBinsWithTheRegion) {
  const auto bin = zv::ccd::bin_mode_update(Model::kOsier, 3, 3);
  // Carries the result of the bin step into the region step, as a caller would. OSIER's bin step
  // leaves 3x3 stored and the readout unwritten; the region step resolves 3x3 to the 4x4 mode,
  // corrects the bins to 4 and supplies the readout, so the mode is complete only after both.
  const ChipState state{bin.camxbin,           bin.camybin,         bin.row->image_width,
                        bin.row->image_height, *bin.row->effective, false};
  const auto u = zv::ccd::chip_resolution(Model::kOsier, state, Region{0, 0, 512, 375});
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->mode, BinMode::k4x4);
  EXPECT_EQ(u->camxbin, 4u);
  EXPECT_EQ(u->camybin, 4u);
  EXPECT_TRUE(u->readout && u->areas);
  EXPECT_EQ(u->row->line_size, 1024u);
}

TEST(CcdChipResolution, RegionMustFitTheCurrentImage) {
  struct Case {
    Model model;
    BinMode mode;
    Region request;
    bool accepted;
  };
  // Added in 32 bits, kMax + 2 comes out as 1 and would pass as a tiny region. The check must
  // therefore compare in a way that cannot wrap.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // A region may touch the edge but not cross it: 0 + 2856 fits PEAR's 1x1 image, 1 + 2856 = 2857
  // does not. The limit is the image of the current mode, so ELDER in 2x2 refuses 800 x 596, the
  // size of its own 1x1 image.
  const Case cases[] = {
      {Model::kPear, BinMode::k1x1, {0, 0, 2856, 2240}, true},
      {Model::kPear, BinMode::k1x1, {1, 0, 2856, 2240}, false},
      {Model::kPear, BinMode::k1x1, {0, 1, 2856, 2240}, false},
      {Model::kPear, BinMode::k4x4, {0, 0, 768, 560}, true},
      {Model::kPear, BinMode::k4x4, {0, 0, 769, 560}, false},
      // A sum that wraps in 32 bits is still refused.
      {Model::kPear, BinMode::k1x1, {kMax, 0, 2, 10}, false},
      {Model::kPear, BinMode::k1x1, {0, 2, 10, kMax}, false},
      // ELDER checks like the others.
      {Model::kElder, BinMode::k2x2, {0, 0, 400, 298}, true},
      {Model::kElder, BinMode::k2x2, {0, 0, 800, 596}, false},
  };
  for (const Case& c : cases) {
    const auto u = zv::ccd::chip_resolution(c.model, state_at(c.model, c.mode), c.request);
    EXPECT_EQ(u.has_value(), c.accepted) << "model " << int(c.model) << " x " << c.request.x << " y "
                                         << c.request.y << " " << c.request.width << "x" << c.request.height;
    if (u) {
      // state_at leaves ignore_overscan false by default, so an accepted region comes back
      // unshifted.
      EXPECT_EQ(u->region, c.request);
    }
  }
}

// A top-down readout narrows camy to the last window's last line; the next window is checked
// against the mode's whole image (KAPOK's generic bins: their own), never against that.
TEST(CcdChipResolution, TopDownWindowFitsTheModesImageNotTheLastWindow) {
  struct Case {
    Model model;
    ChipState state;
    Region request;
    bool accepted;
  };
  // The state's fourth number is the narrowed height. KAPOK with 700 still accepts 2000 and 2720
  // rows, because its 1x1 image has 2720, but refuses 1 + 2720. With bins of 5 it has no mode
  // image to go by, so 819 x 544 from the state itself is the limit. PEAR narrowed to 100 refuses
  // 2240 rows, although its 1x1 image has that many.
  const Case cases[] = {
      {Model::kKapok, {1, 1, 4096, 700}, {0, 0, 1000, 2000}, true},
      {Model::kKapok, {1, 1, 4096, 700}, {0, 0, 4096, 2720}, true},
      {Model::kKapok, {1, 1, 4096, 700}, {0, 1, 4096, 2720}, false},
      {Model::kMaple, {2, 2, 1556, 100}, {0, 0, 1556, 1543}, true},
      {Model::kMaple, {2, 2, 1556, 100}, {1, 0, 1556, 1543}, false},
      {Model::kKapok, {5, 5, 819, 544}, {0, 0, 819, 544}, true},
      {Model::kKapok, {5, 5, 819, 544}, {0, 0, 820, 544}, false},
      // The other policies keep the current image as the limit.
      {Model::kPear, {1, 1, 2856, 100}, {0, 0, 2856, 2240}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zv::ccd::chip_resolution(c.model, c.state, c.request).has_value(), c.accepted)
        << "model " << int(c.model) << " " << c.request.x << "," << c.request.y << " " << c.request.width << "x"
        << c.request.height;
  }
}

TEST(CcdChipResolution, IgnoredOverscanShiftsTheRegionByTheEffectiveStart) {
  struct Case {
    Model model;
    BinMode mode;
    bool ignore;
    uint32_t x, y;
  };
  // The flag moves the request's origin by the effective area's x and y and leaves its size alone:
  // PEAR 1x1 starts at 50,19, so 0,0 becomes 50,19. OSIER and HAZELPRO return the request
  // unchanged even with the flag set.
  const Case cases[] = {
      {Model::kPear, BinMode::k1x1, true, 50, 19},   {Model::kPear, BinMode::k1x1, false, 0, 0},
      {Model::kPear, BinMode::k4x4, true, 14, 5},    {Model::kJuniper, BinMode::k2x2, true, 18, 7},
      {Model::kOsier, BinMode::k1x1, true, 0, 0},     // no shift
      {Model::kHazelPro, BinMode::k1x1, true, 0, 0},  // no shift
  };
  for (const Case& c : cases) {
    const auto u =
        zv::ccd::chip_resolution(c.model, state_at(c.model, c.mode, c.ignore), Region{0, 0, 100, 50});
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->region, (Region{c.x, c.y, 100, 50})) << "model " << int(c.model);
  }
}

TEST(CcdChipResolution, PolicyDecidesWhatIsReapplied) {
  // JUNIPER in its strip (bins 1 x 99) reads 4x4, leaves the strip's areas and
  // shifts by them.
  const ChipState strip{1, 99, 1408, 200, Area{0, 0, 1408, 200}, true};
  const auto juniper = zv::ccd::chip_resolution(Model::kJuniper, strip, Region{2, 3, 700, 100});
  ASSERT_TRUE(juniper.has_value());
  EXPECT_EQ(juniper->mode, BinMode::k4x4);
  EXPECT_EQ(juniper->row->vertical_size, 992u);
  EXPECT_TRUE(juniper->readout && juniper->image);
  EXPECT_FALSE(juniper->areas);
  // The overscan shift is on, but the strip's effective area starts at 0,0, so the region keeps
  // its place.
  EXPECT_EQ(juniper->region, (Region{2, 3, 700, 100}));

  // An empty region passes the fit check, which lets these cases look at the policy flags alone.
  // HAZELL applies the image again in 4x4 but not in 2x2, so the flags depend on the mode as well
  // as on the model.
  const auto hazell_2x2 =
      zv::ccd::chip_resolution(Model::kHazell, state_at(Model::kHazell, BinMode::k2x2), {});
  ASSERT_TRUE(hazell_2x2.has_value());
  EXPECT_TRUE(hazell_2x2->chip_output_size && hazell_2x2->clears_skips);
  EXPECT_FALSE(hazell_2x2->image);
  EXPECT_TRUE(zv::ccd::chip_resolution(Model::kHazell, state_at(Model::kHazell, BinMode::k4x4), {})->image);

  const auto ginkgo = zv::ccd::chip_resolution(Model::kGinkgo, state_at(Model::kGinkgo, BinMode::k2x2), {});
  EXPECT_TRUE(ginkgo->clears_skips && ginkgo->resets_registers && ginkgo->areas);
  const auto balsapro =
      zv::ccd::chip_resolution(Model::kBalsaPro, state_at(Model::kBalsaPro, BinMode::k1x1), {});
  EXPECT_TRUE(balsapro->clears_skips);
  EXPECT_FALSE(balsapro->resets_registers);

  const auto elder =
      zv::ccd::chip_resolution(Model::kElder, state_at(Model::kElder, BinMode::k1x1), Region{1, 2, 3, 4});
  ASSERT_TRUE(elder.has_value());
  // Here a null row comes with an accepted request: only the region is to be applied. After
  // bin_mode_update a null row means the request was ignored, so the two cannot be handled alike.
  EXPECT_EQ(elder->row, nullptr);
  EXPECT_EQ(elder->region, (Region{1, 2, 3, 4}));
}

TEST(CcdFocusStrip, SkipCountsFollowTheFormulaAndItsLimits) {
  struct Case {
    Model model;
    int32_t y;
    Skips skips;
  };
  // Between the limits the first count grows with y and the second is the rest of a fixed total.
  // OSIER at 100 skips 4 * (100 - 25) = 300 and leaves 1300 - 300 = 1000; HAZELL at 425 skips 2 *
  // (425 - 50) = 750 and leaves 815 - 750 = 65. Beyond a limit one count is 0 and the other a
  // constant, so a negative y is harmless to the counts. That constant can break the run: HAZELL
  // goes from 915 at 49 to 815 at 50.
  const Case cases[] = {
      {Model::kOsier, 10, {0, 1300}},
      {Model::kOsier, 100, {300, 1000}},
      {Model::kOsier, 400, {1300, 0}},
      {Model::kOsier, 25, {0, 1300}},
      {Model::kOsier, 350, {1300, 0}},
      {Model::kOsier, -5, {0, 1300}},
      {Model::kPear, 24, {0, 2040}},
      {Model::kPear, 300, {1100, 940}},
      {Model::kPear, 536, {2040, 0}},
      // HAZELL's and HAZELPRO's limits differ from their formulas; kept as the
      // firmware has them.
      {Model::kHazell, 49, {0, 915}},
      {Model::kHazell, 50, {0, 815}},
      {Model::kHazell, 425, {750, 65}},
      {Model::kHazell, 426, {815, 0}},
      {Model::kJuniper, 49, {0, 941}},
      {Model::kJuniper, 500, {450, 491}},
      {Model::kJuniper, 842, {941, 0}},
      {Model::kLarch, 600, {550, 570}},
      {Model::kLarch, 1021, {1120, 0}},
      {Model::kHazelPro, 49, {0, 965}},
      {Model::kHazelPro, 50, {50, 865}},
      {Model::kHazelPro, 458, {965, 0}},
      {Model::kPecan, 657, {2528, 0}},
      {Model::kPecan, 656, {2524, 4}},
      {Model::kPecan, 24, {0, 2528}},
      {Model::kBalsaPro, 24, {0, 850}},
      {Model::kBalsaPro, 238, {850, 0}},
  };
  for (const Case& c : cases) {
    const auto skips = zv::ccd::strip_skips(zv::ccd::strip_row(c.model)->skips, c.y);
    // An empty result is an answer of its own, meaning that the present counts stay, so it must be
    // ruled out before the counts are read.
    ASSERT_TRUE(skips.has_value()) << "model " << int(c.model) << " y " << c.y;
    EXPECT_EQ(*skips, c.skips) << "model " << int(c.model) << " y " << c.y;
  }
  // Between its limits BALSAPRO leaves the counts as they are.
  EXPECT_FALSE(zv::ccd::strip_skips(zv::ccd::strip_row(Model::kBalsaPro)->skips, 100).has_value());
}

TEST(CcdFocusStrip, StripRowsPerModel) {
  // GINKGO has no row here because its strip is cut from the full readout by ginkgo_strip.
  for (Model none : {Model::kViewBalsap, Model::kElder, Model::kGinkgo})
    EXPECT_FALSE(zv::ccd::strip_row(none).has_value()) << int(none);

  const auto& osier = *zv::ccd::strip_row(Model::kOsier);
  EXPECT_TRUE(osier.sends_now);
  // Ten lines of the full width of 2048, since the strip keeps the 1x1 image width.
  EXPECT_EQ(osier.psize, 2048u * 10);
  EXPECT_EQ(osier.image_width, mode_row(Model::kOsier, BinMode::k1x1).image_width);

  const auto& hazelpro = *zv::ccd::strip_row(Model::kHazelPro);
  EXPECT_TRUE(hazelpro.reports_error);
  EXPECT_FALSE(hazelpro.extra_pixels.has_value());
  EXPECT_EQ(hazelpro.line_size * hazelpro.vertical_size, hazelpro.image_width * hazelpro.image_height);

  const auto& juniper = *zv::ccd::strip_row(Model::kJuniper);
  // The odd bin count of 99 keeps the strip apart from real modes, and the pair still resolves to
  // 4x4 when the region is set afterwards.
  EXPECT_EQ(juniper.camybin, 99u);
  EXPECT_EQ(zv::ccd::bin_mode_for(juniper.camxbin, juniper.camybin), BinMode::k4x4);
  EXPECT_FALSE(zv::ccd::strip_row(Model::kBalsaPro)->sets_registers);
  EXPECT_EQ(zv::ccd::strip_row(Model::kLarch)->overscan, (Area{7, 1120, 804, 20}));
}

TEST(CcdFocusStrip, GinkgoCropsTwoHundredRowsFromTheFullReadout) {
  struct Case {
    int32_t y;
    uint32_t region_y, overscan_y, overscan_height;
  };
  // r is 4 * y held between 100 and 1972, and the crop starts at r - 100: y = 33 gives 132 and
  // starts at 32. The overscan is the part of rows 30 to 1980 that falls inside the crop, counted
  // from the crop's own top. At start 28 it begins at 30 - 28 = 2 with 198 rows, and at start 1784
  // only 1980 - 1784 = 196 rows are left. The upper clamp keeps the crop's end at 1872 + 200 =
  // 2072, twice the 2x2 image's height of 1036.
  const Case cases[] = {
      {10, 0, 30, 170},     // r = 100
      {-3, 0, 30, 170},     // clamped up to 100
      {32, 28, 2, 198},     // r = 128
      {33, 32, 0, 200},     // r = 132
      {470, 1780, 0, 200},  // r = 1880
      {471, 1784, 0, 196},  // r = 1884
      {900, 1872, 0, 108},  // clamped down to 1972
  };
  for (const Case& c : cases) {
    const auto s = zv::ccd::ginkgo_strip(c.y);
    // Width and height are the same for every y; only the starting row moves.
    EXPECT_EQ(s.region, (Region{0, c.region_y, 2112, 200})) << "y " << c.y;
    EXPECT_EQ(s.overscan, (Area{8, c.overscan_y, 20, c.overscan_height})) << "y " << c.y;
  }
}

}  // namespace
