#include <gtest/gtest.h>

#include "cameras/ccd/defect_columns.h"
#include "support/frames.h"

namespace {

using zv::ccd::DefectColumn;
using zv::ccd::DefectColumnTable;
using zv::ccd::DefectRegionMap;
using zv::test::Bytes;

// A record as the camera writes it: "#DFC", the count byte, then the 7-byte big-endian entries.
struct DefectEntryBytes {
  uint16_t x, y_start;
  uint8_t kind;
  uint16_t y_end;
};
void put_defect_record(Bytes& area, size_t at, uint8_t count, std::initializer_list<DefectEntryBytes> entries) {
  const uint8_t head[] = {'#', 'D', 'F', 'C', count};
  std::copy(std::begin(head), std::end(head), area.begin() + at);
  size_t p = at + 5;
  for (const auto& e : entries) {
    const uint8_t bytes[] = {uint8_t(e.x >> 8),     uint8_t(e.x),      uint8_t(e.y_start >> 8), uint8_t(e.y_start),
                             e.kind,                uint8_t(e.y_end >> 8), uint8_t(e.y_end)};
    std::copy(std::begin(bytes), std::end(bytes), area.begin() + p);
    p += 7;
  }
}

std::vector<DefectColumn> entries_of(const DefectColumnTable& t) {
  return {t.columns.begin(), t.columns.begin() + t.count};
}

TEST(DefectColumnRecord, TakesTheLastRecordAnywhereInTheArea) {
  Bytes area(zv::ccd::kDefectRecordBytes, 0);
  EXPECT_EQ(zv::ccd::parse_defect_columns(area).count, 0u) << "no marker";

  put_defect_record(area, 0, 2, {{100, 0, 1, 10}, {200, 5, 2, 6}});
  EXPECT_EQ(entries_of(zv::ccd::parse_defect_columns(area)),
            (std::vector<DefectColumn>{{100, 0, 10, 1}, {200, 5, 6, 2}}));

  // A second, shorter record later in the area replaces the first one whole.
  put_defect_record(area, 101, 1, {{0x1234, 0x0102, 7, 0xFEDC}});
  EXPECT_EQ(entries_of(zv::ccd::parse_defect_columns(area)), (std::vector<DefectColumn>{{0x1234, 0x0102, 0xFEDC, 7}}));

  put_defect_record(area, 150, 0, {});
  EXPECT_EQ(zv::ccd::parse_defect_columns(area).count, 0u) << "a later empty record";
}

TEST(DefectColumnRecord, CountStaysWithinTheTableAndTheArea) {
  struct Case {
    size_t area_bytes, marker_at;
    uint8_t count;
    uint32_t expected;
  };
  const Case cases[] = {
      {192, 0, 255, 26},   // (192 - 5) / 7 entries fit behind a marker at the start
      {192, 100, 255, 12},  // (192 - 105) / 7
      {192, 0, 20, 20},
      {400, 0, 255, 32},   // the table's own limit
      {400, 0, 33, 32},
      {192, 181, 1, 0},    // the entry would end one byte past the area
      {192, 180, 1, 1},
      {192, 187, 9, 0},    // a count byte but no room for an entry
      {192, 188, 0, 0},    // a marker whose count byte lies past the area
  };
  for (const auto& c : cases) {
    Bytes area(c.area_bytes + 1, 0x11);
    area[c.area_bytes] = 0xFF;  // a byte past the area the parser must not take
    area[c.marker_at + 0] = '#', area[c.marker_at + 1] = 'D', area[c.marker_at + 2] = 'F', area[c.marker_at + 3] = 'C';
    if (c.marker_at + 4 < c.area_bytes) area[c.marker_at + 4] = c.count;
    const DefectColumnTable t = zv::ccd::parse_defect_columns({area.data(), c.area_bytes});
    EXPECT_EQ(t.count, c.expected) << c.area_bytes << " bytes, marker at " << c.marker_at;
    for (const auto& e : entries_of(t)) EXPECT_EQ(e.y_end & 0xFF, 0x11u) << "every entry read within the area";
  }
}

// A 16-bit frame whose samples all differ, so any pixel touched by mistake shows.
constexpr uint32_t kDefectW = 210, kDefectH = 12;
std::vector<uint16_t> defect_scene(uint32_t w, uint32_t h) {
  std::vector<uint16_t> s(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s[size_t{y} * w + x] = static_cast<uint16_t>(1000 + 7 * x + 1901 * y);
  return s;
}

std::vector<uint16_t> repaired(std::vector<uint16_t> samples, uint32_t w, uint32_t h,
                               std::initializer_list<DefectColumn> entries, DefectRegionMap map) {
  DefectColumnTable table;
  for (const auto& e : entries) table.columns[table.count++] = e;
  Bytes frame = zv::test::le16(samples);
  zv::ccd::repair_defect_columns(zv::test::view(frame, {.width = w, .height = h, .bits = 16}), table, map);
  return zv::test::samples16(frame);
}

TEST(DefectColumnRepair, FullFrameTakesTheTablePositionsAsTheyStand) {
  const std::vector<uint16_t> before = defect_scene(kDefectW, kDefectH);
  std::vector<uint16_t> expected = before;
  auto at = [&](std::vector<uint16_t>& s, uint32_t x, uint32_t y) -> uint16_t& { return s[y * kDefectW + x]; };
  for (uint32_t y = 0; y < 10; ++y) at(expected, 100, y) = (at(expected, 99, y) >> 1) + (at(expected, 101, y) >> 1);
  const uint32_t a = at(expected, 199, 5), b = at(expected, 202, 5);
  at(expected, 200, 5) = static_cast<uint16_t>(2 * a / 3 + b / 3);
  at(expected, 201, 5) = static_cast<uint16_t>(2 * b / 3 + a / 3);
  EXPECT_EQ(repaired(before, kDefectW, kDefectH, {{100, 0, 10, 1}, {200, 5, 6, 2}}, {}), expected);

  std::vector<uint16_t> odd = before;
  at(odd, 4, 3) = 1001, at(odd, 6, 3) = 1003;
  std::vector<uint16_t> odd_expected = odd;
  at(odd_expected, 5, 3) = 1001;  // 500 + 501, each neighbour halved first
  EXPECT_EQ(repaired(odd, kDefectW, kDefectH, {{5, 3, 4, 1}}, {}), odd_expected);
}

TEST(DefectColumnRepair, SegmentsThatRepairNothingOrLeaveTheFrameAreSkipped) {
  const std::vector<uint16_t> before = defect_scene(kDefectW, kDefectH);
  const std::initializer_list<DefectColumn> untouched = {
      {50, 4, 4, 1},               // start = end
      {50, 6, 2, 1},               // end before start
      {50, 0, 5, 3},               // another kind
      {0, 0, 5, 1},                // no left neighbour
      {kDefectW - 1, 0, 5, 1},     // no right neighbour
      {kDefectW - 2, 0, 5, 2},     // the pair's right neighbour is past the line
      {kDefectW + 40, 0, 5, 1},    // right of the frame
      {50, kDefectH, 60000, 1},    // below the frame
  };
  EXPECT_EQ(repaired(before, kDefectW, kDefectH, untouched, {}), before);

  // A segment running past the last row is repaired down to it.
  std::vector<uint16_t> expected = before;
  for (uint32_t y = 9; y < kDefectH; ++y)
    expected[y * kDefectW + 30] = (expected[y * kDefectW + 29] >> 1) + (expected[y * kDefectW + 31] >> 1);
  EXPECT_EQ(repaired(before, kDefectW, kDefectH, {{30, 9, 60000, 1}}, {}), expected);
}

TEST(DefectColumnRepair, MapsSensorPositionsIntoAWindowAndItsBins) {
  // A 2x2 region whose first pixel is sensor (40, 20): region column c covers sensor columns
  // 40 + 2c and 41 + 2c, region row r sensor rows 20 + 2r and 21 + 2r.
  constexpr uint32_t w = 30, h = 10;
  const DefectRegionMap map{.origin_x = 40, .origin_y = 20, .xbin = 2, .ybin = 2};
  const std::vector<uint16_t> before = defect_scene(w, h);
  auto one = [&](std::vector<uint16_t> s, uint32_t c, uint32_t r0, uint32_t r1) {
    for (uint32_t r = r0; r < r1; ++r) s[r * w + c] = (s[r * w + c - 1] >> 1) + (s[r * w + c + 1] >> 1);
    return s;
  };
  auto two = [&](std::vector<uint16_t> s, uint32_t c, uint32_t r0, uint32_t r1) {
    for (uint32_t r = r0; r < r1; ++r) {
      const uint32_t a = s[r * w + c - 1], b = s[r * w + c + 2];
      s[r * w + c] = static_cast<uint16_t>(2 * a / 3 + b / 3), s[r * w + c + 1] = static_cast<uint16_t>(2 * b / 3 + a / 3);
    }
    return s;
  };
  struct Case {
    const char* name;
    DefectColumn entry;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      {"column and rows into region pixels", {60, 24, 30, 1}, one(before, 10, 2, 5)},
      {"a binned row partly covered is repaired", {61, 25, 28, 1}, one(before, 10, 2, 4)},
      {"a pair within one binned column is one column", {60, 24, 26, 2}, one(before, 10, 2, 3)},
      {"a pair across two binned columns", {61, 24, 26, 2}, two(before, 10, 2, 3)},
      {"rows above the window are clipped", {60, 0, 24, 1}, one(before, 10, 0, 2)},
      {"rows past the window are clipped", {60, 36, 400, 1}, one(before, 10, 8, 10)},
      {"rows wholly above the window", {60, 0, 20, 1}, before},
      {"rows wholly below the window", {60, 40, 50, 1}, before},
      {"left of the window", {39, 24, 30, 1}, before},
      {"the window's first column has no left neighbour", {41, 24, 30, 1}, before},
      {"right of the window", {40 + 2 * w, 24, 30, 1}, before},
  };
  for (const auto& c : cases) EXPECT_EQ(repaired(before, w, h, {c.entry}, map), c.expected) << c.name;

  EXPECT_EQ(repaired(before, w, h, {{60, 24, 30, 1}}, {.xbin = 0, .ybin = 1}), before) << "bins of 0";
}

}  // namespace
