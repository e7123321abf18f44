// The simulated USB2 CMOS camera's identity and control requests: the register file behind the
// I2C bridge, the timer, guide and speed requests it keeps.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "sim_usb2_rig.h"

namespace {

using zv::test::SimUsb2;
using zv::usb::Status;

// Sends vendor requests to a simulated camera as a host would and checks both the bytes that come
// back and the records the camera object keeps. A test first calls attach, which fills device_ and
// returns a reference into that device's model; requests then go through in, out, read_reg and
// write_reg, while logs are read from the reference. Time stamps are compared with the platform
// clock sampled around the requests, so the samples must stay outside them.
struct IdentityCase {
  const char* model;
  int type;
  uint16_t product;
  uint8_t series, colour;
  uint32_t columns, rows;                // the fresh sensor's window
  std::vector<uint8_t> firmware_date;   // 0xC2: the year's low nibble << 4 + month, the day
};

TEST_F(SimUsb2, EachModelHasItsProductSeriesBlockFirmwareDateAndFullSensorWindow) {
  const std::vector<uint8_t> undated = {0, 0};
  // The year 17 has low nibble 1 and the month is 1, so the first byte is 1 << 4 plus 1, or 0x11.
  const std::vector<uint8_t> cooled = {0x11, 3};  // 17-1-3
  const IdentityCase cases[] = {
      {"WREN", 3001, 0x0921, 1, 0, 1280, 1024, undated},
      {"SISKIN_C", 3011, 0x0921, 5, 1, 2592, 1944, undated},
      {"SISKIN_M", 3014, 0x0921, 5, 0, 2592, 1944, undated},
      {"FINCH_C", 3015, 0x0921, 2, 1, 2048, 1536, undated},
      {"EGRET", 3008, 0x0921, 22, 1, 1280, 960, undated},
      {"MARTIN_C", 3012, 0x0921, 9, 1, 728, 512, undated},
      {"LARK_M", 3002, 0x0921, 6, 0, 1280, 960, undated},
      {"LARK_C", 3003, 0x0921, 6, 1, 1280, 960, undated},
      {"POLARWISP", 3016, 0x0941, 0, 0, 1280, 960, undated},
      {"TERNDAMSONS_M", 3009, 0x0931, 6, 0, 1280, 960, cooled},
      {"TERNDAMSONS_C", 3010, 0x0931, 6, 1, 1280, 960, cooled},
      {"TERNDAMSONF_M", 3013, 0x0931, 7, 0, 1280, 960, cooled},
  };
  // Fails as soon as an identity is added without a row here, since the loop visits only the rows.
  ASSERT_EQ(zv::sim::usb2_camera_identities().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto& cam = attach(c.model);
    const auto& id = device_->identity();
    EXPECT_EQ(id.vendor_id, 0x1618);
    EXPECT_EQ(id.product_id, c.product);
    EXPECT_FALSE(id.super_speed);
    EXPECT_TRUE(device_->has_endpoint(0x82));
    EXPECT_EQ(in(0xCA, 0, 16, 2), (std::vector<uint8_t>{c.series, c.colour})) << "the series block at 16";
    EXPECT_EQ(in(0xC2, 0, 0, 2), c.firmware_date);
    const auto* known = zv::sim::usb2_camera_identity(c.model);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->camera_type, c.type);
    EXPECT_EQ(known->product, c.product);
    EXPECT_EQ((std::pair{known->width, known->height}), (std::pair{c.columns, c.rows}));
    EXPECT_EQ(cam.window().width, c.columns);
    EXPECT_EQ(cam.window().height, c.rows);
    EXPECT_EQ(cam.sample_bits(), 8u);
    // Run by hand before the next attach replaces device_. The framework runs it again after the
    // body, so it must tolerate a second run with no attach between.
    TearDown();
  }
  // LARK is only the common prefix of LARK_M and LARK_C: a partial name must give no camera.
  EXPECT_EQ(zv::sim::make_usb2_camera("LARK"), nullptr);
}

TEST_F(SimUsb2, SensorRegistersAnswerPowerUpValuesThenTheLastWriteMostSignificantByteFirst) {
  auto& cam = attach("SISKIN_C");
  // The registers the exposure and window arithmetic reads, as a fresh sensor has them.
  EXPECT_EQ(in(0xB7, 0, 0x04, 2), (std::vector<uint8_t>{0x0A, 0x1F})) << "2591";
  // read_reg returns 0xFFFF when the answer is not two bytes, so a failed read cannot pass for
  // zero.
  for (uint16_t reg : {0x05, 0x08, 0x0C, 0x22, 0x23}) EXPECT_EQ(read_reg(reg), 0) << reg;
  // Holds the last row, one less than the 1944 rows, as 0x04 holds the last column of 2592.
  EXPECT_EQ(read_reg(0x09), 1943);

  const int64_t before = zv::platform::now_us();
  write_reg(0x09, 0x1234);
  // The same register twice: a read gives the later value, while the log keeps both writes in
  // order.
  write_reg(0x09, 0xABCD);
  write_reg(0x35, 48 + 1024 * 30);
  EXPECT_EQ(in(0xB7, 0, 0x09, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(cam.register_value(0x35), 48 + 1024 * 30);

  const auto log = cam.register_writes();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].reg, 0x09);
  EXPECT_EQ(log[0].value, 0x1234);
  EXPECT_EQ(log[1].value, 0xABCD);
  EXPECT_GE(log[0].time_us, before);
  EXPECT_LE(log[2].time_us, zv::platform::now_us());
  EXPECT_EQ(cam.register_writes_of(0x09).size(), 2u);

  // A data stage short of a whole value is no write.
  EXPECT_EQ(out(0xBB, 0, 0x09, {0x55}), Status::Stalled);
  // The stalled byte changes neither the value nor the log, which stays at three entries.
  EXPECT_EQ(read_reg(0x09), 0xABCD);
  EXPECT_EQ(cam.register_writes().size(), 3u);
}

TEST_F(SimUsb2, TimerGuideSpeedAndDepthRequestsAreKeptWithTheirLibraryTimes) {
  auto& cam = attach("WREN");
  const int64_t before = zv::platform::now_us();
  ASSERT_EQ(out(0xC1, 0, 0, {0, 0, 0, 0}), Status::Ok);
  // The last three bytes are the milliseconds, high byte first: 01 02 03 gives 0x010203.
  ASSERT_EQ(out(0xC1, 0, 0, {0, 0x01, 0x02, 0x03}), Status::Ok);
  EXPECT_EQ(out(0xC1, 0, 0, {0, 1, 2}), Status::Stalled) << "the timer takes four bytes";
  ASSERT_EQ(out(0xC0, 1, 0x80, {0, 0}), Status::Ok);
  ASSERT_EQ(out(0xC0, 1, 0, {0, 0}), Status::Ok);
  ASSERT_EQ(out(0xC8, 0, 0, {2}), Status::Ok);
  ASSERT_EQ(out(0xCD, 0, 0, {1}), Status::Ok);
  const int64_t after = zv::platform::now_us();

  const auto timers = cam.timer_requests();
  // The zero time is kept like the other, and the stalled three-byte request leaves no entry.
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[0].ms, 0u);
  EXPECT_EQ(timers[1].ms, 0x010203u);
  EXPECT_GE(timers[0].time_us, before);
  EXPECT_LE(timers[0].time_us, timers[1].time_us);

  const auto guides = cam.guide_requests();
  ASSERT_EQ(guides.size(), 2u);
  EXPECT_EQ(guides[0].value, 1);
  EXPECT_EQ(guides[0].index, 0x80);
  EXPECT_EQ(guides[0].data, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(guides[1].index, 0);
  EXPECT_LE(guides[0].time_us, guides[1].time_us);
  EXPECT_LE(guides[1].time_us, after);

  const auto speeds = cam.speed_bytes();
  ASSERT_EQ(speeds.size(), 1u);
  EXPECT_EQ(speeds[0].value, 2);
  EXPECT_EQ(cam.depth_byte(), 1);
  // Depth byte 1 moves the camera from its initial 8 bits to 12.
  EXPECT_EQ(cam.sample_bits(), 12u);
}

}  // namespace
