// Each low-level model's profile against its rows: the controls it offers, the ids it answers a
// range for (not the same set: ranges are answered for some ids that are not offered), and the
// maxima that tell the models apart.
#include <gtest/gtest.h>

#include <set>

#include "lowlevel_rig.h"

namespace {

// The two sets hold CONTROL_ID numbers and are compared independently: EPIDOTE offers 14 without
// answering a range for it, and answers a range for 12 without offering it. The three maxima are
// the upper ends of the gain, offset and speed ranges; minima and steps are not compared.
struct ProfileRow {
  const char* model;
  std::set<int> offered;
  std::set<int> ranged;
  double gain_max, offset_max, speed_max;
};

class LowLevelProfileRows : public ::testing::TestWithParam<ProfileRow> {};

// Walks ids 0 to 63 and compares each answer with membership in the row's set, so a control that
// is missing and one that is there in excess both fail. An id above 63 in a row would never be
// looked at.
TEST_P(LowLevelProfileRows, OffersAndRangesAsItsRowsSay) {
  const ProfileRow& row = GetParam();
  zv::test::LowLevelRig rig(row.model);
  ZORBASE& c = rig.cam();
  for (int id = 0; id < 64; ++id) {
    const auto control = static_cast<CONTROL_ID>(id);
    // Only an answer of exactly 0 counts as offered here. CAM_BAYERPATTERN answers the pattern
    // itself, so a colour camera answering 4 would read as not offered and its row would have to
    // leave 20 out.
    EXPECT_EQ(c.IsChipHasFunction(control) == 0, row.offered.count(id) == 1) << row.model << " offers " << id;
    double min = 0, max = 0, step = 0;
    EXPECT_EQ(c.GetControlMinMaxStepValue(control, &min, &max, &step) == 0, row.ranged.count(id) == 1)
        << row.model << " range " << id;
  }
  double min = 0, max = 0, step = 0;
  // The three range calls share their output variables, so each must succeed before max is read:
  // after a refused offset call, max could still hold the gain's maximum.
  ASSERT_EQ(c.GetControlMinMaxStepValue(CONTROL_GAIN, &min, &max, &step), 0);
  EXPECT_EQ(max, row.gain_max);
  ASSERT_EQ(c.GetControlMinMaxStepValue(CONTROL_OFFSET, &min, &max, &step), 0);
  EXPECT_EQ(max, row.offset_max);
  ASSERT_EQ(c.GetControlMinMaxStepValue(CONTROL_SPEED, &min, &max, &step), 0);
  EXPECT_EQ(max, row.speed_max);
}

// Used by both EPIDOTE and GARNET, so an edit here changes what both are expected to offer.
// CALCITE has its own list because it lacks 57 and 60.
const std::set<int> kEpidoteOffers{0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 42, 48, 57, 58, 60};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, LowLevelProfileRows, ::testing::Values(
    ProfileRow{"EPIDOTE", kEpidoteOffers, {0, 1, 5, 6, 7, 8, 9, 10, 12, 18}, 263, 31, 4},
    ProfileRow{"FLUORITE", {0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 48, 57, 58, 60},
               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18}, 279, 67, 4},
    ProfileRow{"GARNET", kEpidoteOffers, {0, 1, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18}, 278, 31, 3},
    ProfileRow{"CALCITE", {0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 42, 48, 58},
               {0, 1, 5, 6, 7, 8, 9, 10, 12, 18}, 278, 31, 3},
    ProfileRow{"SALLOWPRO", {0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 48, 57, 58, 59, 60},
               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18}, 255, 870, 1},
    ProfileRow{"KITEMOORM", {0, 1, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18, 21, 22, 34, 35, 41, 42, 57, 58},
               {0, 1, 5, 6, 7, 8, 9, 10, 12, 18}, 24, 870, 1},
    // CAM_BAYERPATTERN (20) answers the pattern, 0 on this monochrome camera, which reads as offered.
    ProfileRow{"OSAGE", {0, 1, 5, 6, 7, 8, 10, 14, 15, 16, 18, 20, 21, 22, 34, 35, 48, 57, 58, 59, 60},
               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18}, 339, 255, 1}),
    [](const auto& info) { return std::string(info.param.model); });
// clang-format on

TEST(LowLevelProfileSizes, MemoryLengthCountsSixBytesAPixelWhereA16BitDemosaicIsPossible) {
  struct Size {
    const char* model;
    uint32_t bytes;
  };
  // Each side of the image gets 100 extra pixels before the multiplication: FLUORITE needs 4196 x
  // 4218 x 6 = 106192368 bytes. The products are computed as int, and the largest, OSAGE's
  // 468763776, still fits.
  for (const Size& s : {Size{"FLUORITE", (4096 + 100) * (4118 + 100) * 6}, Size{"SALLOWPRO", (4096 + 100) * (2048 + 100) * 6},
                        Size{"CALCITE", (2112 + 100) * (2048 + 100) * 3}, Size{"EPIDOTE", (4096 + 100) * (2048 + 100) * 3},
                        Size{"OSAGE", (14304 + 100) * (10748 + 100) * 3}}) {
    zv::test::LowLevelRig rig(s.model);
    EXPECT_EQ(rig.cam().GetChipMemoryLength(), s.bytes) << s.model;
  }
}

// The chip size is the camera's own answer: EPIDOTE's, GARNET's and CALCITE's are not their pixel size times the
// sensor.
TEST(LowLevelProfileSizes, ChipInfoGivesEachModelsChipAndPixelSize) {
  // Chip sides are in millimetres and pixel sizes in micrometres: FLUORITE's 4096 x 9.0 / 1000
  // gives 36.864. KITEMOORM's 22.5 is likewise a figure of its own, as 2048 x 11.0 / 1000 would
  // give 22.528.
  struct Info {
    const char* model;
    double chipw, chiph;
    uint32_t imagew, imageh;
    double pixel;
  };
  for (const Info& i : {Info{"EPIDOTE", 13.3, 13.3, 4096, 2048, 6.5}, Info{"FLUORITE", 36.864, 37.062, 4096, 4118, 9.0},
                        Info{"GARNET", 60.0, 60.0, 7936, 6134, 10.0}, Info{"CALCITE", 60.0, 60.0, 2112, 2048, 14.01},
                        Info{"SALLOWPRO", 45.056, 22.528, 4096, 2048, 11.0},
                        Info{"KITEMOORM", 22.5, 22.5, 2048, 2048, 11.0},
                        Info{"OSAGE", 53.78304, 40.41248, 14304, 10748, 3.76}}) {
    zv::test::LowLevelRig rig(i.model);
    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    uint32_t imagew = 0, imageh = 0, bits = 0;
    rig.cam().GetChipInfo(&chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bits);
    // Compared within a few units in the last place, so a side computed from pixel count and size
    // passes as well as a literal one.
    EXPECT_DOUBLE_EQ(chipw, i.chipw) << i.model;
    EXPECT_DOUBLE_EQ(chiph, i.chiph) << i.model;
    EXPECT_EQ(imagew, i.imagew) << i.model;
    EXPECT_EQ(imageh, i.imageh) << i.model;
    // One expected value serves both directions, since each model in the table has square pixels.
    EXPECT_DOUBLE_EQ(pixelw, i.pixel) << i.model;
    EXPECT_DOUBLE_EQ(pixelh, i.pixel) << i.model;
  }
}

}  // namespace
