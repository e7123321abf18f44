// The firmware date from the packed bytes a camera's GetFWVersion leaves, and its order.
#include <gtest/gtest.h>

#include "camera/firmware_date.h"

namespace {

struct PackedCase {
  uint8_t packed[2];
  uint8_t wrap;
  uint8_t full_year;
  zv::FirmwareDay want;
};

TEST(FirmwareDate, DecodesThePackedYearMonthAndDay) {
  const PackedCase cases[] = {
      {{0x23, 12}, 3, 0, {18, 3, 12}},   // nibble 2 at or below the USB2 wrap: 2018
      {{0x33, 12}, 3, 0, {19, 3, 12}},   // the wrap itself still wraps
      {{0x43, 12}, 3, 0, {4, 3, 12}},    // above it the nibble stands
      {{0x9C, 31}, 9, 0, {25, 12, 31}},  // the USB3 wrap
      {{0xAC, 31}, 9, 0, {10, 12, 31}},
      {{0xA1, 2}, 9, 26, {26, 1, 2}},    // an FX3 camera's own year byte wins over the nibble
  };
  for (const PackedCase& c : cases) {
    const zv::FirmwareDay got = zv::decode_firmware_date(c.packed, c.wrap, c.full_year);
    EXPECT_EQ(got.year, c.want.year) << int(c.packed[0]);
    EXPECT_EQ(got.month, c.want.month) << int(c.packed[0]);
    EXPECT_EQ(got.day, c.want.day) << int(c.packed[0]);
  }
}

TEST(FirmwareDate, PacksTheFx3LayoutAsTheFx2One) {
  uint8_t answer[10] = {18, 3, 30, 7, 7};
  zv::pack_fx3_firmware_date(answer);
  EXPECT_EQ(answer[0], (18 << 4 & 0xFF) + 3);  // the year keeps its low nibble only
  EXPECT_EQ(answer[1], 30);
  EXPECT_EQ(answer[2], 30);  // the rest is left as it came
}

TEST(FirmwareDate, OrdersByYearThenMonthThenDay) {
  EXPECT_TRUE(zv::firmware_older({18, 3, 29}, {18, 3, 30}));
  EXPECT_TRUE(zv::firmware_older({18, 2, 31}, {18, 3, 1}));
  EXPECT_TRUE(zv::firmware_older({17, 12, 31}, {18, 1, 1}));
  EXPECT_FALSE(zv::firmware_older({18, 3, 30}, {18, 3, 30}));
  EXPECT_FALSE(zv::firmware_older({19, 1, 1}, {18, 12, 31}));
}

}  // namespace
