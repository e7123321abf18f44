// The before-open range and read-mode tables, through the two exports that read them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sdk/before_open_tables.h"
#include "zorvex.h"

namespace {

// Feeds made-up camera ids to GetZORVEXBeforeOpenParam and GetZORVEXBeforeOpenReadMode and
// compares what they write into structs the caller owns. The parameterized tests fill those
// structs with stale values first, so a pass shows that the export overwrote them. Separate tests
// cover the 64-byte id limit, null arguments and the key sets of the two range tables. The tests
// share no changing state and can run in any order.
struct RangeCase {
  const char* camid;
  CONTROL_ID id;
  uint32_t result;
  double min, max, step;
};

class BeforeOpenRange : public ::testing::TestWithParam<RangeCase> {};

// The rows that expect ZORVEX_ERROR expect zeros as well, so a refused request must clear min, max
// and step instead of leaving the 9s.
TEST_P(BeforeOpenRange, AnswersTheFirstKeyInTheId) {
  const RangeCase& c = GetParam();
  std::string id = c.camid;
  ParamRange range{id.data(), 9, 9, 9};  // stale values must not survive
  EXPECT_EQ(GetZORVEXBeforeOpenParam(&range, c.id), c.result);
  EXPECT_EQ(range.min, c.min);
  EXPECT_EQ(range.max, c.max);
  EXPECT_EQ(range.step, c.step);
}

// The first matching row wins, so moving a shorter key above a longer one can change the answer
// for ids that contain both. Zeros alone do not mean failure: VIEWALDERH-M-5 succeeds with 0 to 0,
// step 0, and only the return code tells it from an unknown id.
INSTANTIATE_TEST_SUITE_P(
    Rows, BeforeOpenRange,
    ::testing::Values(RangeCase{"KITEKAURIM-0123abcd", CONTROL_GAIN, 0, 0, 729, 3},
                      RangeCase{"KITEKAURIM-0123abcd", CONTROL_OFFSET, 0, 0, 511, 1},
                      // "HEMLOCK" comes before "HEMLOCKC-" in the gain table only.
                      RangeCase{"HEMLOCKC-12ab", CONTROL_GAIN, 0, 0, 200, 1},
                      RangeCase{"HEMLOCKC-12ab", CONTROL_OFFSET, 0, 0, 255, 1},
                      // "OSAGEVALE" comes before "OSAGE" in both.
                      RangeCase{"OSAGEVALE-99", CONTROL_GAIN, 0, 0, 339, 1},
                      RangeCase{"SALLOWPRO-1", CONTROL_GAIN, 0, 0, 255, 1},
                      RangeCase{"SALLOWPRO-1", CONTROL_OFFSET, 0, 0, 870, 1},
                      RangeCase{"VIEWALDERH-M-5", CONTROL_OFFSET, 0, 0, 0, 0},
                      RangeCase{"xxKITEMOOR-M", CONTROL_GAIN, 0, 0, 24, 1},  // key anywhere in the id
                      RangeCase{"KITEMOOR-M", CONTROL_OFFSET, ZORVEX_ERROR, 0, 0, 0},  // offset key has a dash
                      RangeCase{"GOLEMTUPELO", CONTROL_GAIN, 0, 0, 4, 1},
                      RangeCase{"BAOBABC-1", CONTROL_GAIN, 0, 1, 15, 1},
                      RangeCase{"NOSUCHCAMERA-1", CONTROL_GAIN, ZORVEX_ERROR, 0, 0, 0},
                      RangeCase{"NOSUCHCAMERA-1", CONTROL_OFFSET, ZORVEX_ERROR, 0, 0, 0},
                      RangeCase{"KITEKAURIM-0123abcd", CONTROL_EXPOSETIME, ZORVEX_ERROR, 0, 0, 0}));

// The id is read within the 64 bytes of an id field: a key starting inside them but ending past
// them is not found, and an unterminated 64-byte id is read to its end and no further (the address
// sanitizer sees any byte past it).
TEST(BeforeOpenIdInput, TheIdIsReadWithinItsField) {
  // The sixty fillers put the key at bytes 60 to 71, so only "KITE" lies inside the 64-byte field.
  std::string straddling = std::string(60, 'x') + "KITEKAURIM-1";
  ParamRange range{straddling.data(), 9, 9, 9};
  EXPECT_EQ(GetZORVEXBeforeOpenParam(&range, CONTROL_GAIN), ZORVEX_ERROR);
  ReadModeList modes{straddling.data(), {}, 0};
  // Here "EPID" is inside the field and "OTE-" outside. The read-mode export then falls back to
  // the standard mode and still returns 0, where the range export returns an error.
  std::memcpy(straddling.data() + 60, "EPIDOTE-", 8);
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(&modes), 0u);
  EXPECT_STREQ(modes.names[0], "STANDARD MODE");

  // Exactly 64 bytes with no terminator; the key fills bytes 50 to 60, so it ends inside the field
  // and must be found.
  std::vector<char> field(64, 'x');
  std::memcpy(field.data() + 50, "KITEKAURIM-", 11);
  range = {field.data(), 9, 9, 9};
  EXPECT_EQ(GetZORVEXBeforeOpenParam(&range, CONTROL_GAIN), 0u);
  EXPECT_EQ(range.max, 729);
  // Overwrites eight of the eleven key bytes and leaves "IM-" behind them, which does not disturb
  // the match.
  std::memcpy(field.data() + 50, "EPIDOTE-", 8);
  modes = {field.data(), {}, 0};
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(&modes), 0u);
  EXPECT_EQ(modes.count, 3);
  // With no key present, nothing ends the search early, so it has to stop at the field's end by
  // itself.
  field.assign(64, 'y');
  range = {field.data(), 9, 9, 9};
  EXPECT_EQ(GetZORVEXBeforeOpenParam(&range, CONTROL_OFFSET), ZORVEX_ERROR);
  modes = {field.data(), {}, 0};
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(&modes), 0u);
  EXPECT_EQ(modes.count, 1);
}

TEST(BeforeOpenRangeInput, NullIdOrRangeIsRefused) {
  // A null id still clears the range: max goes from 9 to 0.
  ParamRange range{nullptr, 9, 9, 9};
  EXPECT_EQ(GetZORVEXBeforeOpenParam(&range, CONTROL_GAIN), ZORVEX_ERROR);
  EXPECT_EQ(range.max, 0);
  EXPECT_EQ(GetZORVEXBeforeOpenParam(nullptr, CONTROL_GAIN), ZORVEX_ERROR);
}

// Both tables hold 96 keys and a terminator, the same keys but for the dash of "KITEMOOR-M-".
TEST(BeforeOpenTables, GainAndOffsetTablesHoldTheSameKeys) {
  std::set<std::string> gain, offset;
  // The terminator's null key is skipped because a std::string cannot be built from a null
  // pointer.
  for (const auto& row : zv::beforeOpenGainTable)
    if (row.key != nullptr) gain.insert(row.key);
  for (const auto& row : zv::beforeOpenOffsetTable)
    if (row.key != nullptr) offset.insert(row.key);
  // A set drops duplicates, so a key listed twice would show up as fewer than 96.
  EXPECT_EQ(gain.size(), 96u);
  EXPECT_EQ(zv::beforeOpenGainTable[96].key, nullptr);
  EXPECT_EQ(zv::beforeOpenOffsetTable[96].key, nullptr);
  gain.erase("KITEMOOR-M");
  gain.insert("KITEMOOR-M-");
  EXPECT_EQ(gain, offset);
}

struct ModeCase {
  const char* camid;
  int32_t count;
  const char* first;
  const char* last;
};

class BeforeOpenReadMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BeforeOpenReadMode, NamesTheModesOfTheFirstMatchingRow) {
  const ModeCase& c = GetParam();
  std::string id = c.camid;
  char stale[] = "stale";
  // All eight names start out stale, so the export must null the unused ones: entries 3 to 7 for a
  // camera with three modes.
  ReadModeList list{id.data(), {stale, stale, stale, stale, stale, stale, stale, stale}, 0};
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(&list), 0u);
  // Asserted, not just expected, because count - 1 indexes names below.
  ASSERT_EQ(list.count, c.count);
  EXPECT_STREQ(list.names[0], c.first);
  EXPECT_STREQ(list.names[c.count - 1], c.last);
  for (int32_t i = c.count; i < 8; ++i) EXPECT_EQ(list.names[i], nullptr) << i;
}

// SALLOWPRO-77 must not hit the row that serves SALLOW-77; it gets the same single default mode as
// an unknown camera.
INSTANTIATE_TEST_SUITE_P(
    Rows, BeforeOpenReadMode,
    ::testing::Values(ModeCase{"EPIDOTE-1234", 3, "HDR MODE", "STD MODE HGC"},
                      ModeCase{"OSAGEVALE-1", 8, "Full Frame Read Mode #0", "Full Frame Read Mode #7"},
                      ModeCase{"SALLOW-77", 2, "HDR MODE", "STD MODE"},
                      ModeCase{"SALLOWPRO-77", 1, "STANDARD MODE", "STANDARD MODE"},
                      ModeCase{"SASSAFRASM-3", 3, "PhotoGraphic DSO 16BIT", "Extend Fullwell Mode"},
                      ModeCase{"IRONWOODC-3", 8, "Full Frame Read Mode #0", "Full Frame Read Mode #7"},
                      ModeCase{"NOSUCHCAMERA", 1, "STANDARD MODE", "STANDARD MODE"}));

TEST(BeforeOpenReadModeInput, NullIdGetsTheStandardModeAndNullListIsRefused) {
  ReadModeList list{};
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(&list), 0u);
  EXPECT_EQ(list.count, 1);
  EXPECT_STREQ(list.names[0], "STANDARD MODE");
  EXPECT_EQ(GetZORVEXBeforeOpenReadMode(nullptr), ZORVEX_ERROR);
}

}  // namespace
