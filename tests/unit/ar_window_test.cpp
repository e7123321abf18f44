// The AR-type sensors' window chooser and clock settings against hand-worked rows.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cameras/usb2/ar_window.h"

namespace {

namespace u2 = zv::usb2;
using u2::ArSensor;

// The origin is the window's place on the sensor, and the region is the requested corner counted
// from that origin. The clock is empty for MARTIN_C, whose windows carry a reg3012 value instead;
// for ar1280 that value is 0.
struct ArWindowCase {
  const char* name;
  ArSensor sensor;
  u2::ArWindowRequest request;
  uint32_t hwmode, origin_x, origin_y, width, height, region_x, region_y;
  uint16_t reg3002, reg3004, reg3006, reg3008, reg300a, line_length;
  std::optional<uint8_t> clock;
  uint16_t reg3012;
};

TEST(ArWindow, ChoosesTheSmallestLiveWindowAndPlacesTheRegionInIt) {
  // A live window must hold both dimensions: 700 x 300 is low enough for 640 x 480 but too wide,
  // so it takes 800 x 600. The origin follows the request until the window would leave the sensor:
  // for x 1000 it stops at 1280 - 320 = 960, and the region makes up the other 40. MARTIN_C at
  // 500, 300 stops at 408, 272 and leaves 92, 28. When the full sensor is read the origin is 0, 0
  // and the region is the request's own corner.
  const std::vector<ArWindowCase> cases = {
      {"single mode reads the full sensor", ArSensor::ar1280, {false, 1000, 50, 200, 100},
       1, 0, 0, 1280, 960, 1000, 50, 4, 4, 963, 1283, 990, 1650, 0, 0},
      {"200 x 100 at x 1000: origin stops at 960", ArSensor::ar1280, {true, 1000, 0, 200, 100},
       5, 960, 0, 320, 240, 40, 0, 4, 964, 243, 1283, 266, 1388, 1, 0},
      {"300 x 200 at x 980, y 50", ArSensor::ar1280, {true, 980, 50, 300, 200},
       5, 960, 50, 320, 240, 20, 0, 54, 964, 293, 1283, 266, 1388, 1, 0},
      {"640 x 480 exactly", ArSensor::ar1280, {true, 0, 0, 640, 480},
       4, 0, 0, 640, 480, 0, 0, 4, 4, 483, 643, 506, 1388, 1, 0},
      {"700 x 300 needs 800 x 600", ArSensor::ar1280, {true, 0, 0, 700, 300},
       3, 0, 0, 800, 600, 0, 0, 4, 4, 603, 803, 626, 1388, 2, 0},
      {"1000 x 700 needs 1024 x 768", ArSensor::ar1280, {true, 256, 192, 1000, 700},
       2, 256, 192, 1024, 768, 0, 0, 196, 260, 963, 1283, 795, 1388, 0, 0},
      {"1100 x 500 is too wide for every live window", ArSensor::ar1280, {true, 100, 100, 1100, 500},
       1, 0, 0, 1280, 960, 100, 100, 4, 4, 963, 1283, 990, 1650, 0, 0},
      {"MARTIN_C 640 x 480 at 10, 10", ArSensor::martin_c, {true, 10, 10, 640, 480},
       4, 10, 10, 640, 480, 0, 0, 10, 10, 489, 649, 509, 425, std::nullopt, 56},
      {"MARTIN_C 320 x 240 far in: origin at its limits", ArSensor::martin_c, {true, 500, 300, 200, 200},
       5, 408, 272, 320, 240, 92, 28, 272, 408, 511, 727, 269, 265, std::nullopt, 90},
      {"MARTIN_C 700 wide streams the full sensor", ArSensor::martin_c, {true, 20, 0, 700, 100},
       1, 0, 0, 728, 512, 20, 0, 0, 0, 511, 727, 541, 469, std::nullopt, 51},
      {"MARTIN_C single mode", ArSensor::martin_c, {false, 5, 6, 100, 100},
       1, 0, 0, 728, 512, 5, 6, 0, 0, 511, 727, 541, 469, std::nullopt, 51},
  };
  for (const ArWindowCase& c : cases) {
    const u2::ArWindow w = u2::choose_ar_window(c.sensor, c.request);
    EXPECT_EQ(w.hwmode, c.hwmode) << c.name;
    EXPECT_EQ(w.origin_x, c.origin_x) << c.name;
    EXPECT_EQ(w.origin_y, c.origin_y) << c.name;
    EXPECT_EQ(w.width, c.width) << c.name;
    EXPECT_EQ(w.height, c.height) << c.name;
    EXPECT_EQ(w.region_x, c.region_x) << c.name;
    EXPECT_EQ(w.region_y, c.region_y) << c.name;
    EXPECT_EQ(w.reg3002, c.reg3002) << c.name;
    EXPECT_EQ(w.reg3004, c.reg3004) << c.name;
    EXPECT_EQ(w.reg3006, c.reg3006) << c.name;
    EXPECT_EQ(w.reg3008, c.reg3008) << c.name;
    EXPECT_EQ(w.reg300a, c.reg300a) << c.name;
    EXPECT_EQ(w.line_length, c.line_length) << c.name;
    EXPECT_EQ(w.clock_setting, c.clock) << c.name;
    EXPECT_EQ(w.reg3012, c.reg3012) << c.name;
  }
}

// Every request that lies on the sensor is read through a window on the sensor that holds it.
TEST(ArWindow, EveryRequestOnTheSensorFitsItsWindow) {
  // edge is the offset of the first pixel in the address registers: ar1280 counts from 4, so its
  // last column is 1283, while MARTIN_C counts from 0.
  struct Sensor {
    ArSensor sensor;
    uint32_t width, height, edge;
  };
  // The strides keep the grid small yet still reach the borders: heights hit 960 = 8 + 17 * 56 and
  // 512 = 8 + 9 * 56, and widths hit 728 = 8 + 10 * 72. The odd steps in x and y mix odd and even
  // corners.
  for (const Sensor s : {Sensor{ArSensor::ar1280, 1280, 960, 4}, Sensor{ArSensor::martin_c, 728, 512, 0}})
    for (const bool stream : {true, false})
      for (uint32_t w = 8; w <= s.width; w += 72)
        for (uint32_t h = 8; h <= s.height; h += 56)
          for (uint32_t x = 0; x + w <= s.width; x += 97)
            for (uint32_t y = 0; y + h <= s.height; y += 83) {
              const u2::ArWindow win = u2::choose_ar_window(s.sensor, {stream, x, y, w, h});
              ASSERT_LE(win.region_x + w, win.width) << x << ' ' << y << ' ' << w << ' ' << h;
              ASSERT_LE(win.region_y + h, win.height) << x << ' ' << y << ' ' << w << ' ' << h;
              // Origin and region must add up to the requested corner exactly; rounding either one
              // alone would shift the image.
              ASSERT_EQ(win.origin_x + win.region_x, x);
              ASSERT_EQ(win.origin_y + win.region_y, y);
              // The end registers name the last row and column read, so adding 1 gives the end
              // that may touch the sensor's border but not pass it.
              ASSERT_LE(win.reg3008 + 1u, s.width + s.edge);
              ASSERT_LE(win.reg3006 + 1u, s.height + s.edge);
              // Both addresses are inclusive, hence the + 1: 1283 - 964 + 1 = 320.
              ASSERT_EQ(win.reg3008 - win.reg3004 + 1u, win.width);
              ASSERT_EQ(win.reg3006 - win.reg3002 + 1u, win.height);
            }
}

TEST(ArWindow, ClockSettingsAndTheirRatios) {
  // An unknown setting gives an empty result, so this is asserted before the result is
  // dereferenced.
  ASSERT_TRUE(u2::ar_clock(0));
  EXPECT_EQ(u2::ar_clock(0)->multiplier, 42);
  EXPECT_DOUBLE_EQ(u2::ar_clock(0)->ratio, 1.0);
  EXPECT_EQ(u2::ar_clock(1)->multiplier, 65);
  // The ratio is the multiplier over the 42 of setting 0, about 1.548 here. The settings are not
  // in order of speed: 2, with 57, lies between 0 and 1.
  EXPECT_DOUBLE_EQ(u2::ar_clock(1)->ratio, 65.0 / 42.0);
  EXPECT_EQ(u2::ar_clock(2)->multiplier, 57);
  EXPECT_DOUBLE_EQ(u2::ar_clock(2)->ratio, 57.0 / 42.0);
  // 3 is the first value past the known settings, and the largest 32-bit value must be refused as
  // well.
  EXPECT_FALSE(u2::ar_clock(3));
  EXPECT_FALSE(u2::ar_clock(0xFFFFFFFF));
}

}  // namespace
