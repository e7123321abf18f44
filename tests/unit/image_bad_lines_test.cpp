/*
 * Drives ZORBadLineProc over tiny frames whose repaired samples can be worked out by hand. A table
 * of repairs pairs each input frame with the few samples that must change, and whole frames are
 * compared, so a stray write fails as well as a wrong value. The other tests pin down the row
 * range, which excludes its end row, and the entries that must be refused with -1 and an untouched
 * frame. A call with nothing to repair still returns 0.
 */
#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"

namespace {

using zv::test::Bytes;

constexpr uint32_t kW = 6, kH = 4;

// A kW x kH frame of 1s with the given samples set at (x, y).
struct Set {
  uint32_t x, y;
  uint16_t v;
};

// Samples not listed stay 1, not 0, so a weighted case must list each neighbour it counts on.
// Coordinates are not checked against the frame.
std::vector<uint16_t> frame_with(std::initializer_list<Set> sets) {
  std::vector<uint16_t> s(kW * kH, 1);
  for (const auto& e : sets) s[e.y * kW + e.x] = e.v;
  return s;
}

struct RepairCase {
  const char* name;
  unsigned bits;
  uint32_t column, kind;
  uint8_t simple;
  std::vector<uint16_t> before;
  std::vector<Set> after;  // samples of row 1 expected to change
};

TEST(ZORBadLineProc, RepairsOneOrTwoColumnsFromTheirNeighbours) {
  // In the simple kind 2 cases each column takes two thirds of the nearer neighbour and one third
  // of the farther: 300 and 600 give 400 and 500. Each term is truncated before adding: for 5 and
  // 7 the right column is 5/3 + 14/3 = 1 + 4 = 5, where dividing the sum 19 would give 6. Halves
  // likewise: 101/2 + 51/2 = 50 + 25 = 75, not 76.
  const RepairCase cases[] = {
      {"kind 2 simple, thirds", 16, 2, 2, 1, frame_with({{1, 1, 300}, {4, 1, 600}}), {{2, 1, 400}, {3, 1, 500}}},
      {"kind 2 simple, thirds truncated apart", 8, 2, 2, 1, frame_with({{1, 1, 5}, {4, 1, 7}}), {{2, 1, 5}, {3, 1, 5}}},
      {"kind 2 simple, full scale", 16, 1, 2, 1, frame_with({{0, 1, 65535}, {3, 1, 0}}), {{1, 1, 43690}, {2, 1, 21845}}},
      {"kind 1 simple, halves truncated apart", 16, 3, 1, 1, frame_with({{2, 1, 101}, {4, 1, 51}}), {{3, 1, 75}}},
      // (10 + 20 + 30 + 40 + sqrt2 * (50 + 70)) / (4 + 2 sqrt2) = 39.497
      {"kind 1 weighted", 8, 3, 1, 0,
       frame_with({{2, 0, 10}, {4, 0, 20}, {2, 2, 30}, {4, 2, 40}, {2, 1, 50}, {4, 1, 70}}), {{3, 1, 39}}},
      // D = 6 + sqrt2 + sqrt5; (2 * 400 + 600 + sqrt5 * 1000 + sqrt2 * 2000) / D = 669.87,
      // (400 + 2 * 600 + sqrt2 * 1000 + sqrt5 * 2000) / D = 775.76
      {"kind 2 weighted", 16, 2, 2, 0,
       frame_with({{1, 0, 100}, {4, 0, 200}, {1, 2, 300}, {4, 2, 400}, {1, 1, 1000}, {4, 1, 2000}}),
       {{2, 1, 669}, {3, 1, 775}}},
      {"kind 2 weighted leaves 8-bit frames", 8, 2, 2, 0, frame_with({{1, 1, 100}, {4, 1, 200}}), {}},
      {"another kind does nothing", 16, 2, 3, 1, frame_with({{1, 1, 300}, {4, 1, 600}}), {}},
  };
  for (const auto& c : cases) {
    Bytes frame = zv::test::from_samples(c.before, c.bits);
    EXPECT_EQ(zv::ZORBadLineProc(zv::test::view(frame, {.width = kW, .height = kH, .bits = c.bits}),
                                 {.column = c.column, .start_row = 1, .end_row = 2, .kind = c.kind}, c.simple),
              0)
        << c.name;
    std::vector<uint16_t> expected = c.before;
    for (const auto& e : c.after) expected[e.y * kW + e.x] = e.v;
    EXPECT_EQ(frame, zv::test::from_samples(expected, c.bits)) << c.name;
  }
}

TEST(ZORBadLineProc, VisitsRowsFromStartUpToEndAndLogsTheSampleIndices) {
  zv::test::LogCapture log;
  std::vector<uint16_t> s(kW * kH);
  // Columns 1 and 3 hold equal values, so column 2 must become that value; row 3 would turn 400 if
  // the end row were visited. The logged indices are row * kW + column: 0 * 6 + 2 = 2 and 3 * 6 +
  // 2 = 20.
  for (uint32_t r = 0; r < kH; ++r) s[r * kW + 1] = s[r * kW + 3] = static_cast<uint16_t>(100 * (r + 1));
  Bytes frame = zv::test::le16(s);
  EXPECT_EQ(zv::ZORBadLineProc(zv::test::view(frame, {.width = kW, .height = kH, .bits = 16}),
                               {.column = 2, .start_row = 0, .end_row = 3, .kind = 1}, 1),
            0);
  const auto out = zv::test::samples16(frame);
  EXPECT_EQ(out[0 * kW + 2], 100);
  EXPECT_EQ(out[1 * kW + 2], 200);
  EXPECT_EQ(out[2 * kW + 2], 300);
  EXPECT_EQ(out[3 * kW + 2], 0) << "end row is not visited";
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORBadLineProc|start=2,end=20"));

  Bytes same = frame;
  EXPECT_EQ(zv::ZORBadLineProc(zv::test::view(same, {.width = kW, .height = kH, .bits = 16}),
                               {.column = 2, .start_row = 2, .end_row = 2, .kind = 1}, 1),
            0);
  EXPECT_EQ(same, frame) << "start = end repairs nothing";
}

// Defect entries come from the camera's EEPROM: an entry whose segment or neighbours leave the
// frame is skipped with nothing written.
TEST(ZORBadLineProc, SkipsEntriesReachingOutsideTheFrame) {
  struct Entry {
    const char* name;
    // Kind 2 also reads column + 2, which for 0xFFFFFFFF wraps to 1 in 32 bits, so a bounds check
    // on that sum alone would pass it.
    uint32_t column, startrow, kind, endrow;
    uint8_t simple;
  } entries[] = {
      {"column 0 has no left neighbour", 0, 1, 1, 2, 1},
      {"kind 1 in the last column", kW - 1, 1, 1, 2, 1},
      {"kind 2 in the second-last column", kW - 2, 1, 2, 2, 1},
      {"column far right", 0xFFFFFFFFu, 1, 2, 2, 1},
      {"end row past the frame", 2, 1, 1, kH + 1, 1},
      {"start row after end row", 2, 3, 1, 2, 1},
      {"weighted from row 0", 2, 0, 1, 2, 0},
      {"weighted down to the last row", 2, 1, 2, kH, 0},
  };
  for (const auto& e : entries) {
    Bytes frame = zv::test::random_bytes(2 * kW * kH, e.column);
    const Bytes before = frame;
    EXPECT_EQ(zv::ZORBadLineProc(zv::test::view(frame, {.width = kW, .height = kH, .bits = 16}),
                                 {.column = e.column, .start_row = e.startrow, .end_row = e.endrow, .kind = e.kind},
                                 e.simple),
              -1)
        << e.name;
    EXPECT_EQ(frame, before) << e.name;
  }
  // The entry itself is valid and row 1 ends at byte 24, yet 47 bytes for a 48-byte frame must be
  // refused.
  Bytes frame(2 * kW * kH, 9);
  EXPECT_EQ(zv::ZORBadLineProc(zv::test::view(frame, {.width = kW, .height = kH, .bits = 16}, frame.size() - 1),
                               {.column = 2, .start_row = 1, .end_row = 2, .kind = 1}, 1),
            -1)
      << "short buffer";
  EXPECT_EQ(frame, Bytes(2 * kW * kH, 9));
}

}  // namespace
