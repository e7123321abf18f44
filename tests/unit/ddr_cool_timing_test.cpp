// The DDR-buffering sensors' exposure arithmetic against hand-computed numbers: the clock and its
// FPGA_PLL code by mode and depth, the USB2 line terms, frames the FPGA holds uncapped, and the
// FICUS line floor of the very long regime.
#include <gtest/gtest.h>

#include <optional>

#include "cameras/usb3/stream_sensor_timing.h"

namespace {

namespace ss = zv::stream_sensor;

struct Case {
  const char* name;
  const ss::StreamSensorProfile& profile;
  ss::ExposureRequest request;
  double clock_us;
  uint8_t code;
  uint32_t hmax, vmax;
  int32_t shs;
  std::optional<uint32_t> block_vmax{};
};

TEST(DdrCoolTiming, ExposuresByModeDepthAndLink) {
  const ss::ExposureRequest catalpa{.time_us = 20000, .traffic = 50, .usb3 = true, .bits = 16, .hmax_ref = 1008,
                                    .vmax_ref = 2111};
  auto with = [](ss::ExposureRequest r, auto&& change) {
    change(r);
    return r;
  };
  const Case cases[] = {
      // 20000 / 0.02 / (504 + 4000) = 222.0 lines.
      {"CATALPA single 8 bits", ss::kCatalpaCool,
       with(catalpa, [](auto& r) { r.bits = 8, r.hmax_ref = 504; }), 0.02, 1, 4504, 2111, 1888},
      // 20000 / 0.04 / 5008 = 99.8 lines.
      {"CATALPA single 16 bits", ss::kCatalpaCool, catalpa, 0.04, 2, 5008, 2111, 2011},
      // 20000 / 0.02 / 5008 = 199.7 lines.
      {"CATALPA stream 16 bits", ss::kCatalpaCool, with(catalpa, [](auto& r) { r.live = true; }), 0.02, 1, 5008, 2111,
       1911},
      // 7032 + 80 x 50 + 800 = 11832 clocks: 42.3 lines.
      {"CATALPA USB2", ss::kCatalpaCool, with(catalpa, [](auto& r) { r.usb3 = false, r.hmax_ref = 7032; }), 0.04, 2,
       11832, 2111, 2068},
      // 3.6e9 / 0.04 / 5008 = 17971246 lines: the FPGA takes the frame length whole.
      {"CATALPA longest, not capped", ss::kCatalpaCool, with(catalpa, [](auto& r) { r.time_us = 3.6e9; }), 0.04, 2,
       5008, 17971256, 10},
      // 1056 + 40 x 80 = 4256 clocks at 1/75 us: 17.6 lines.
      {"KAURI short", ss::kKauriCool,
       {.time_us = 1000, .traffic = 40, .usb3 = true, .bits = 16, .hmax_ref = 1056, .vmax_ref = 1144}, 1.0 / 75, 1,
       4256, 1144, 1126},
      // 7640 + 320 x 40 + 640 = 21080 clocks; 1 s is 3557.9 lines.
      {"KAURI USB2 long", ss::kKauriCool,
       {.time_us = 1e6, .traffic = 40, .usb3 = false, .bits = 8, .hmax_ref = 7640, .vmax_ref = 1144}, 1.0 / 75, 1,
       21080, 3567, 10},
      // 100 + 2400 clocks make 1.28e6 lines: very long, 20e6 / 1048575 / 0.00625 = 3051 clocks,
      // raised to the USB2 16-bit floor 0x24B8 = 9400 with the shutter opening later.
      {"FICUS very long at its line floor", ss::kFicusCool,
       {.time_us = 20e6, .traffic = 0, .usb3 = false, .bits = 16, .hmax_ref = 100, .vmax_ref = 992}, 0.00625, 1,
       9400, 0xFFFFF, 708149, 0xFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ss::ExposureTiming t = ss::expose(c.profile, c.request);
    EXPECT_DOUBLE_EQ(t.clock_period_us, c.clock_us);
    EXPECT_EQ(t.clock_code, c.code);
    EXPECT_EQ(t.hmax, c.hmax);
    EXPECT_EQ(t.vmax, c.vmax);
    EXPECT_EQ(t.shs, c.shs);
    EXPECT_EQ(t.block_vmax, c.block_vmax);
    EXPECT_FALSE(t.shortened);
  }
}

TEST(DdrCoolTiming, OnlyKauriSendsTheOffsetHighByteFirst) {
  EXPECT_EQ(ss::offset_writes(ss::kKauriCool, 300, 16), (zv::SensorWrites{{0, 0x300B, 1}, {0, 0x300A, 0x2C}}));
  EXPECT_EQ(ss::offset_writes(ss::kFicusCool, 300, 16), (zv::SensorWrites{{0, 0x300A, 0x2C}, {0, 0x300B, 1}}));
  // CATALPA-cool sends the offset as it is, at any depth.
  EXPECT_EQ(ss::offset_writes(ss::kCatalpaCool, 1000, 16), (zv::SensorWrites{{0, 0x3015, 0xE8}, {0, 0x3016, 3}}));
}

}  // namespace
