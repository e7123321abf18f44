// The old CCD models' choice of readout conversion per bin mode and focus strip, and each choice run
// on a readout of the model's own size for that mode (line size x lines + the samples ahead of the
// image) in a buffer of exactly that size: it is accepted and reads nothing past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cameras/ccd/readout_conversion_table.h"

namespace {

using zv::ccd::Conversion;
using zv::ccd::ConversionKind;
using zv::ccd::LineSplit;
using zv::ccd::ModelConversions;
using K = ConversionKind;

// The rows of kKinds are filled by position, so the four kinds must stay in this order; two
// swapped columns would still compile, since all share one type.
struct Kinds {
  const char* model;
  K bin11, bin22, bin44, strip;
};

// clang-format off
const Kinds kKinds[] = {
    {"OSIER", K::kDropAndSwap, K::kDropAndSwap, K::kPairAverage, K::kDropAndSwap},
    {"PEAR", K::kDropAndSwap, K::kDropAndSwap, K::kPairAverage, K::kDropAndSwap},
    {"PECAN", K::kDropAndSwap, K::kDropAndSwap, K::kPairAverage, K::kDropAndSwap},
    {"VIEWBALSAP", K::kDropAndSwap, K::kDropAndSwap, K::kPairAverage, K::kNone},
    {"GINKGO", K::kDropAndSwap, K::kDropAndSwap, K::kPairAverage, K::kDropAndSwap},
    {"HAZELL", K::kTwoFields, K::kDropAndSwap, K::kPairSum, K::kDropAndSwap},
    {"JUNIPER", K::kFourOutput, K::kHalves, K::kHalves, K::kLineSplit},
    {"LARCH", K::kFourOutput, K::kHalves, K::kHalves, K::kLineSplit},
    {"HAZELPRO", K::kLinePairSplit, K::kPairSum, K::kQuadSum, K::kLinePairSplit},
    {"HAZEL", K::kLinePairSplit, K::kPairSum, K::kQuadSum, K::kLinePairSplit},
    {"ELDER", K::kTwoFields, K::kSwap, K::kNone, K::kNone},
    {"BALSAPRO", K::kSwap, K::kDropAndSwap, K::kPairAverage, K::kSwap},
};
// clang-format on

TEST(CcdConversionTable, EveryModelHasItsConversionPerMode) {
  for (const Kinds& k : kKinds) {
    SCOPED_TRACE(k.model);
    const ModelConversions* m = zv::ccd::model_conversions(k.model);
    // Fatal because m is dereferenced next; a missing model ends the test, and the rows after it
    // are not compared.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bin11.kind, k.bin11);
    EXPECT_EQ(m->bin22.kind, k.bin22);
    EXPECT_EQ(m->bin44.kind, k.bin44);
    EXPECT_EQ(m->strip.kind, k.strip);
  }
  // Both models use kLineSplit for the strip, so the kind alone cannot tell them apart and the
  // order has to be compared as well.
  EXPECT_EQ(zv::ccd::model_conversions("JUNIPER")->strip.order, LineSplit::kJuniper);
  EXPECT_EQ(zv::ccd::model_conversions("LARCH")->strip.order, LineSplit::kLarch);
  // A name without a row gives nullptr, not a default conversion, so callers must test the
  // pointer.
  EXPECT_EQ(zv::ccd::model_conversions("COREGYPSUM"), nullptr);
}

// BALSAPRO at 4x4: the camera bins 2 x 4 and the host averages horizontal pairs, so a line of 4
// samples becomes a row of 2 pixels.
TEST(CcdConversionTable, BalsaproAt4x4AveragesPairsToHalfTheLine) {
  // Two lines of big-endian samples: 10, 21, 0xFFFF, 0xFFFF, then 1, 2, 0x8000, 1. Averages round
  // down: 31 / 2 = 15, 3 / 2 = 1, 0x8001 / 2 = 0x4000. The 0xFFFF pair keeps its value only if the
  // sum is held in more than 16 bits.
  std::vector<uint8_t> raw{0, 10, 0, 21, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 2, 0x80, 0, 0, 1};
  ASSERT_TRUE(zv::ccd::convert_readout(zv::ccd::model_conversions("BALSAPRO")->bin44,
                                       {.data = raw.data(), .bytes = raw.size(), .width = 2, .height = 2, .bits = 16}, 0));
  std::vector<uint16_t> got(4);
  // The conversion works in place: the 4 pixels, now in host byte order, replace the first 8 of
  // the 16 bytes.
  std::memcpy(got.data(), raw.data(), 8);
  EXPECT_EQ(got, (std::vector<uint16_t>{15, 0xFFFF, 1, 0x4000}));
}

// mode_name uses these values as indexes into kSlots, so a new slot or a change of order must be
// made there too.
enum class Slot { k11, k22, k44, kStrip };

// Image sizes are in pixels, readout sizes in samples. They differ where a conversion bins or
// splits: OSIER at 4x4 averages lines of 1024 samples to 512 pixels, and JUNIPER's strip makes
// 1408 x 200 pixels from 100 lines of 2816, two rows per line.
struct ModeSize {
  const char* model;
  Slot slot;
  uint32_t width, height;         // the image
  uint32_t line, lines, extra;    // the readout
};

const Conversion& slot_of(const ModelConversions& m, Slot s) {
  switch (s) {
    case Slot::k11:
      return m.bin11;
    case Slot::k22:
      return m.bin22;
    case Slot::k44:
      return m.bin44;
    case Slot::kStrip:
      break;
  }
  return m.strip;
}

// GoogleTest needs unique names of letters, digits and underscores, so a model and slot may be
// paired only once in the list; the first becomes OSIER_1x1.
std::string mode_name(const ::testing::TestParamInfo<ModeSize>& info) {
  static const char* const kSlots[] = {"1x1", "2x2", "4x4", "strip"};
  return std::string(info.param.model) + "_" + kSlots[static_cast<int>(info.param.slot)];
}

class CcdConversionModeSize : public ::testing::TestWithParam<ModeSize> {};

TEST_P(CcdConversionModeSize, ConvertsTheModelsReadoutWithinIt) {
  const ModeSize& m = GetParam();
  const ModelConversions* row = zv::ccd::model_conversions(m.model);
  ASSERT_NE(row, nullptr);
  // Two bytes per sample: JUNIPER at 1x1 takes 2 x (2816 x 3964 + 1050) = 22327348 bytes. No slack
  // is added, so a read past the readout also leaves the allocation, where AddressSanitizer can
  // report it.
  std::vector<uint8_t> raw(2 * (size_t{m.line} * m.lines + m.extra), 0x11);
  // Only acceptance is checked here; with every byte equal, a wrong pixel order would not show.
  EXPECT_TRUE(zv::ccd::convert_readout(
      slot_of(*row, m.slot), {.data = raw.data(), .bytes = raw.size(), .width = m.width, .height = m.height, .bits = 16},
      m.extra));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CcdModels, CcdConversionModeSize, ::testing::Values(
    ModeSize{"OSIER", Slot::k11, 2048, 1500, 2048, 1500, 0},
    ModeSize{"OSIER", Slot::k44, 512, 375, 1024, 375, 0},
    ModeSize{"OSIER", Slot::kStrip, 2048, 200, 2048, 200, 234},
    ModeSize{"PEAR", Slot::k22, 1428, 1120, 1428, 1120, 0},
    ModeSize{"PEAR", Slot::k44, 768, 560, 1536, 560, 0},
    ModeSize{"HAZELL", Slot::k11, 3328, 2030, 3328, 2030, 1200},
    ModeSize{"HAZELL", Slot::k22, 1664, 1015, 1664, 1015, 1120},
    ModeSize{"HAZELL", Slot::k44, 832, 508, 1664, 508, 0},
    ModeSize{"JUNIPER", Slot::k11, 2816, 3940, 2816, 3964, 1050},
    ModeSize{"JUNIPER", Slot::k22, 1408, 1970, 2816, 1982, 1050},
    ModeSize{"JUNIPER", Slot::k44, 704, 985, 2816, 992, 1050},
    ModeSize{"JUNIPER", Slot::kStrip, 1408, 200, 2816, 100, 0},
    ModeSize{"LARCH", Slot::k11, 3328, 4640, 3328, 4680, 1190},
    ModeSize{"LARCH", Slot::k22, 1664, 2320, 3328, 2340, 1190},
    ModeSize{"LARCH", Slot::k44, 832, 1160, 3328, 1170, 1190},
    ModeSize{"LARCH", Slot::kStrip, 1664, 200, 3328, 100, 0},
    ModeSize{"HAZELPRO", Slot::k11, 3328, 2030, 6656, 1015, 1500},
    ModeSize{"HAZELPRO", Slot::k22, 1664, 1015, 3328, 1015, 1250},
    ModeSize{"HAZEL", Slot::k44, 832, 507, 3328, 507, 0},
    ModeSize{"HAZEL", Slot::kStrip, 3328, 200, 6656, 100, 1500},
    ModeSize{"PECAN", Slot::k44, 896, 682, 1792, 682, 1043},
    ModeSize{"VIEWBALSAP", Slot::k44, 359, 262, 718, 262, 0},
    ModeSize{"ELDER", Slot::k11, 800, 596, 800, 596, 0},
    ModeSize{"ELDER", Slot::k22, 400, 298, 400, 298, 0},
    ModeSize{"GINKGO", Slot::k44, 528, 518, 1056, 518, 0},
    ModeSize{"BALSAPRO", Slot::k11, 1440, 1050, 1440, 1050, 0},
    ModeSize{"BALSAPRO", Slot::k44, 360, 263, 720, 263, 0}), mode_name);
// clang-format on

}  // namespace
