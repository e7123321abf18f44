// The simulated YARROW cameras: the 16-bit sensor registers, the live frame streamed at the lines
// read out, the exposure from the FPGA timing and the shutter line, and the two frames a single
// capture writes into the DDR memory.
#include <gtest/gtest.h>

#include "sim/yarrow_model.h"
#include "sim_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::YarrowModel;
using zv::test::kEndMarker;
using zv::test::SimSensor;

constexpr uint32_t kWidth = 4720;
// 81920 bytes, or 40 of the 2048-byte units that level3() counts in.
constexpr size_t kPacket = 0x14000;

class SimYarrow : public SimSensor {
 protected:
  // One 16-bit register: two data bytes, low first.
  void word(uint16_t chip, uint16_t reg, uint16_t value) {
    // 2025 is 0x07E9 and goes out as E9 07. A failed ASSERT_EQ returns from this helper only, so
    // the calling test runs on after it.
    ASSERT_EQ(out(0xB8, chip, reg, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)}),
              zv::usb::Status::Ok);
  }
  void lines(uint16_t vlines) {
    word(0, 280, vlines);
    word(0, 536, vlines);
  }
  void timing(uint32_t vmax, uint32_t hmax, uint16_t shutter) {
    fpga({22, 23, 24, 25}, vmax);
    fpga({26, 27, 28, 29}, hmax);
    word(0, 87, shutter);
  }
};

TEST_F(SimYarrow, SixteenBitRegistersTakeTwoBytesLowFirstOnChipSelectsZeroAndOne) {
  auto& cam = attach<YarrowModel>("YARROWC");
  word(0, 3, 2025);
  word(1, 1, 47);
  word(0, 5, 0xFFFF);  // any value is taken
  word(2, 7, 0x1234);  // another chip keeps its byte registers
  auto& regs = cam.sensor();
  EXPECT_EQ(regs.word(0, 3), 2025);
  EXPECT_EQ(regs.word(1, 1), 47);
  EXPECT_EQ(regs.word(0, 5), 0xFFFF);
  // The low byte travels first, so a one-byte register ends with 0x34, not 0x12. The request still
  // counts as one write, but log[3] isn't wide.
  EXPECT_EQ(regs.word(2, 7), 0x34);
  EXPECT_EQ(regs.write_count(), 4u);
  const auto log = regs.writes();
  EXPECT_TRUE(log[0].wide);
  EXPECT_FALSE(log[3].wide);
}

TEST_F(SimYarrow, LiveFramesAre4720WideAndVlinesHighWhileTheCaptureRuns) {
  auto& cam = attach<YarrowModel>("YARROWM");
  EXPECT_EQ(cam.state().vlines, 3556u) << "the whole sensor at power-up";
  fpga(35, 0);
  lines(120);
  fpga(35, 1);
  // 4 + 4720 x 120 = 566404 bytes; at two bytes a sample the same window gives 1132804 below.
  EXPECT_EQ(read_frame().size(), 4 + kWidth * 120) << "the lead-in, then 8-bit samples, no 0xD0";

  fpga(35, 0);
  fpga(2, 1);
  fpga(35, 1);
  EXPECT_EQ(cam.state().sample_bits, 16);
  EXPECT_EQ(read_frame().size(), 4 + kWidth * 120 * 2);

  fpga(35, 0);
  read(4096, 50, zv::usb::Status::Timeout);
}

struct ExposureCase {
  const char* name;
  uint32_t vmax, hmax;
  uint16_t shutter;
  uint8_t pll;
  double exposure_us;
};

TEST_F(SimYarrow, TheExposureIsVmaxLessTheShutterLineOfHmaxClocks) {
  // Exposure is (vmax - shutter) x hmax x clock, so the first row is 3588 x 8460 x 0.02 = 607089.6
  // us. 200000 doesn't fit in 16 bits, which makes the third vmax register count. In the last row
  // 100 - 200 would wrap around in unsigned arithmetic; the result has to be 0.
  const std::vector<ExposureCase> cases = {
      {"clock 0 is 0.02 us", 3592, 8460, 4, 0, 3588 * 8460 * 0.02},
      {"clock 1 is 0.04 us", 3592, 1302, 1000, 1, 2592 * 1302 * 0.04},
      {"a long frame", 200000, 1302, 4, 1, 199996 * 1302 * 0.04},
      {"shutter past vmax", 100, 1302, 200, 0, 0},
  };
  auto& cam = attach<YarrowModel>("YARROWC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fpga(11, c.pll);
    timing(c.vmax, c.hmax, c.shutter);
    const auto s = cam.state();
    EXPECT_EQ(s.vmax, c.vmax);
    EXPECT_EQ(s.shutter, c.shutter);
    EXPECT_NEAR(s.exposure_us, c.exposure_us, 1e-6);
  }
}

TEST_F(SimYarrow, ASingleCaptureHoldsTwoFramesEachBehindAHeadThatEndsAPacket) {
  attach<YarrowModel>("YARROWC");
  fpga(35, 0);
  lines(50);
  fpga(2, 1);
  timing(100, 1000, 4);  // about 2 ms
  fpga(30, 1);
  fpga({37, 38}, 2);
  fpga(36, 1);
  fpga(35, 1);
  const size_t frame = size_t{kWidth} * 50 * 2;
  // The frame is 472000 bytes; with the next frame's four-byte marker it rounds up to six packets,
  // a stride of 491520. The total is 81920 + 491520 + 472000 = 1045440 bytes.
  const size_t stride = (frame + 4 + kPacket - 1) / kPacket * kPacket;
  const size_t total = kPacket + stride + frame;
  // The level counts whole units: 1045440 / 2048 gives 510, and the last 960 bytes don't show in
  // it though they can be read.
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() == total / 2048; }));

  const auto bytes = read_bytes(total);
  ASSERT_EQ(bytes.size(), total);
  // The marker fills the last four bytes before a packet boundary, so the images begin exactly at
  // 81920 and 573440.
  for (size_t head_end : {kPacket, kPacket + stride}) {
    SCOPED_TRACE(head_end);
    EXPECT_EQ(head_end % kPacket, 0u);
    EXPECT_TRUE(std::equal(kEndMarker.begin(), kEndMarker.end(), bytes.begin() + static_cast<ptrdiff_t>(head_end - 4)));
  }
  for (uint64_t n : {0u, 1u}) {
    SCOPED_TRACE(n);
    const auto image = zv::test::usb3_image(kWidth, 50, 2, n);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + static_cast<ptrdiff_t>(kPacket + n * stride)))
        << "frame n of the capture, big-endian samples";
  }
  EXPECT_EQ(level3(), 0u);

  // Leaving single mode gives the bulk pipe back to the stream.
  fpga(36, 0);
  // Register 35 is still 1 here, so clearing 36 is enough for frames to stream again.
  EXPECT_EQ(read_frame().size(), 4 + frame);
}

}  // namespace
