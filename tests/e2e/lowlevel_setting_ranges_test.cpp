// A gain or an offset outside a low-level model's range, set through the exports: what goes to
// the camera is the nearest end of the range the model answers (NaN as 0), never a word wrapped
// to 16 bits, and the value read back is the one sent.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "zorvex.h"

namespace {

constexpr uint8_t kGainPacket = 0xA4, kOffsetPacket = 0xA8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RangeCase {
  const char* name;
  const char* model;
  CONTROL_ID id;
  double value;
  double kept;  // what the camera keeps and the export reads back
  std::vector<uint32_t> sent;  // the arguments of the one packet sent
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class LowLevelSettingRange : public zv::test::LowLevelCameraTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(LowLevelSettingRange, GoesOutAsTheNearestEndOfTheRange) {
  const RangeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model, 1, 50));
  const size_t mark = model().commands().size();
  EXPECT_EQ(SetZORVEXParam(handle_, c.id, c.value), ZORVEX_SUCCESS);
  const auto sent = commands_since(mark);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, c.id == CONTROL_GAIN ? kGainPacket : kOffsetPacket);
  EXPECT_EQ(sent[0].args, c.sent);
  EXPECT_EQ(GetZORVEXParam(handle_, c.id), c.kept);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, LowLevelSettingRange, ::testing::Values(
    RangeCase{"OsageGainBelow", "OSAGE", CONTROL_GAIN, -10, 0, {0, 16, 0, 0, 0, 0}},
    RangeCase{"OsageGainAbove", "OSAGE", CONTROL_GAIN, 400, 339, {4000, 255, 0, 0, 0, 0}},
    RangeCase{"OsageOffsetBelow", "OSAGE", CONTROL_OFFSET, -1, 0, {0, 0, 0, 0, 0, 0}},
    RangeCase{"PineGainNaN", "PINE", CONTROL_GAIN, kNaN, 0, {0, 64, 0, 64, 0, 64}},
    RangeCase{"PineGainBelow", "PINE", CONTROL_GAIN, -10, 0, {0, 64, 0, 64, 0, 64}},
    RangeCase{"PineOffsetAbove", "PINE", CONTROL_OFFSET, 5000, 3000, {3000, 0, 0, 0, 0, 0}},
    RangeCase{"LaurelGainBelow", "LAUREL", CONTROL_GAIN, -10, 0, {0, 16, 0, 16, 0, 16}},
    RangeCase{"LaurelGainAbove", "LAUREL", CONTROL_GAIN, 5000, 3624, {3624, 16, 0, 16, 0, 16}},
    RangeCase{"OsageValeGainBelow", "OSAGEVALE", CONTROL_GAIN, -10, 0, {0, 8, 0, 0, 0, 0, 0, 0}},
    RangeCase{"OsageValeOffsetAbove", "OSAGEVALE", CONTROL_OFFSET, 300, 255, {4080, 0, 0, 0, 0, 0}},
    RangeCase{"PapayaGainBelow", "PAPAYA", CONTROL_GAIN, -10, 0, {0, 64, 0, 64, 0, 64, 0, 0}},
    RangeCase{"SassafrasCGainAbove", "SASSAFRASC", CONTROL_GAIN, 200, 140, {4000, 83, 0, 83, 0, 83, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
