// The low-level models' gain mappings: the knee form of EPIDOTE, GARNET/CALCITE and FLUORITE,
// SALLOWPRO's two-mode table, PINE's analog-then-digital split and OSAGE's analog scale with its
// digital knee at 100, at and around each knee, and inputs an application may pass that no plain
// conversion survives (NaN, negative, huge).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cameras/lowlevel/gain_mappers.h"

namespace {

using zv::GainMapper;
using zv::GainWords;

struct GainRow {
  const char* name;
  GainMapper map;
  uint32_t width;  // SALLOWPRO: 2048 STD, 4096 HDR
  double gain;
  GainWords words;
};

class LowLevelGain : public ::testing::TestWithParam<GainRow> {};

TEST_P(LowLevelGain, SendsTheWordsOfItsMapping) {
  const GainRow& r = GetParam();
  EXPECT_EQ(r.map(r.gain, r.width), r.words) << r.name << " gain " << r.gain;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, LowLevelGain, ::testing::Values(
    GainRow{"EPIDOTE", &zv::epidote_gain, 4096, 63, {63, 8, 63, 8, 63, 8}},
    GainRow{"EPIDOTE", &zv::epidote_gain, 4096, 64, {63, 9, 63, 9, 63, 9}},
    GainRow{"EPIDOTE", &zv::epidote_gain, 4096, 263, {63, 208, 63, 208, 63, 208}},
    GainRow{"EPIDOTE", &zv::epidote_gain, 4096, 62.9, {62, 8, 62, 8, 62, 8}},
    GainRow{"GARNET", &zv::garnet_gain, 7936, 31, {31, 8, 31, 8, 31, 8}},
    GainRow{"GARNET", &zv::garnet_gain, 7936, 32, {31, 9, 31, 9, 31, 9}},
    GainRow{"GARNET", &zv::garnet_gain, 7936, 278, {31, 255, 31, 255, 31, 255}},
    GainRow{"FLUORITE", &zv::fluorite_gain, 4096, 32, {32, 8, 0, 0, 0, 0}},
    GainRow{"FLUORITE", &zv::fluorite_gain, 4096, 33, {32, 9, 0, 0, 0, 0}},
    GainRow{"FLUORITE", &zv::fluorite_gain, 4096, 279, {32, 255, 0, 0, 0, 0}},
    GainRow{"SALLOWPRO STD", &zv::sallowpro_gain, 2048, 5, {5, 8, 0, 8, 0, 8}},
    GainRow{"SALLOWPRO STD", &zv::sallowpro_gain, 2048, 8, {8, 8, 0, 8, 0, 8}},
    GainRow{"SALLOWPRO STD", &zv::sallowpro_gain, 2048, 20, {8, 20, 0, 20, 0, 20}},
    GainRow{"SALLOWPRO HDR", &zv::sallowpro_gain, 4096, 0, {1, 16, 2, 0, 0, 0}},
    GainRow{"SALLOWPRO HDR", &zv::sallowpro_gain, 4096, 1, {2, 16, 2, 0, 0, 0}},
    GainRow{"SALLOWPRO HDR", &zv::sallowpro_gain, 4096, 3, {2, 16, 4, 0, 0, 0}},
    GainRow{"SALLOWPRO HDR", &zv::sallowpro_gain, 4096, 7, {2, 17, 7, 0, 0, 0}},
    GainRow{"SALLOWPRO HDR", &zv::sallowpro_gain, 4096, 250, {2, 255, 7, 0, 0, 0}},
    GainRow{"PINE", &zv::pine_gain, 2496, 0, {0, 64, 0, 64, 0, 64}},
    GainRow{"PINE", &zv::pine_gain, 2496, 511, {511, 64, 0, 64, 0, 64}},
    GainRow{"PINE", &zv::pine_gain, 2496, 511.5, {511, 64, 0, 64, 0, 64}},
    GainRow{"PINE", &zv::pine_gain, 2496, 512, {511, 65, 0, 65, 0, 65}},
    GainRow{"PINE", &zv::pine_gain, 2496, 702, {511, 255, 0, 255, 0, 255}},
    GainRow{"OSAGE", &zv::osage_gain, 14304, 50, {2000, 16, 0, 0, 0, 0}},
    GainRow{"OSAGE", &zv::osage_gain, 14304, 100, {4000, 16, 0, 0, 0, 0}},
    GainRow{"OSAGE", &zv::osage_gain, 14304, 101, {4000, 17, 0, 0, 0, 0}},
    GainRow{"OSAGE", &zv::osage_gain, 14304, 339, {4000, 255, 0, 0, 0, 0}},
    GainRow{"OSAGE", &zv::osage_gain, 14304, 0.03, {1, 16, 0, 0, 0, 0}},
    // Outside every range: NaN counts as 0, the rest saturate before the low 16 bits are kept.
    GainRow{"EPIDOTE NaN", &zv::epidote_gain, 4096, kNaN, {0, 8, 0, 8, 0, 8}},
    GainRow{"EPIDOTE negative", &zv::epidote_gain, 4096, -2.5, {0xFFFE, 8, 0xFFFE, 8, 0xFFFE, 8}},
    GainRow{"FLUORITE huge", &zv::fluorite_gain, 4096, 1e300, {32, 0xFFE7, 0, 0, 0, 0}},
    GainRow{"SALLOWPRO HDR huge", &zv::sallowpro_gain, 4096, 1e300, {2, 255, 7, 0, 0, 0}}));
// clang-format on

}  // namespace
