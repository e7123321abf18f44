// The simulated camera's answers to the rest of the common request table, and its coolers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_device.h"
#include "support/wait_until.h"
#include "support/zorcam_rig.h"

namespace {

using zv::test::Shape;
using zv::test::ZorcamRig;

// Sends raw vendor requests through the rig's ZORCAM handle and then looks at the simulated model
// directly, so both ends of the wire are checked against each other. Writes are confirmed through
// the model's register accessors, and reads are prepared by setting model state first. The two
// cooler tests run a closed loop: a target goes out, the thermal model settles under accelerated
// time, and the reported temperature and power are decoded and compared with it.
class SimCcdModel : public ::testing::Test {
 protected:
  void SetUp() override { zv::platform::set_time_scale(50.0); }
  // The time constant is cut to 2 s so that the waits for a settled temperature can finish within
  // a test.
  static zv::sim::CcdModelProfile fast_cooling() {
    zv::sim::CcdModelProfile p;
    p.thermal.time_constant_ms = 2000;
    return p;
  }
};

TEST_F(SimCcdModel, RegisterFilesTakeWhatTheRequestsWrite) {
  ZorcamRig rig(Shape::VendorKit);
  ZORCAM& cam = rig.cam;
  const uint64_t h = rig.handle;
  uint8_t one = 1;
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xB9, 1, 30, &one, 1), 0);  // FPGA: the value travels in wValue
  // This form carries no data stage at all: wValue 7 lands in register 12 although the buffer is
  // null.
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xB9, 7, 12, nullptr, 0), 0);
  EXPECT_EQ(rig.model->fpga_register(30), 1);
  EXPECT_EQ(rig.model->fpga_register(12), 7);
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xBD, 0x55, 3, &one, 1), 0);
  EXPECT_EQ(rig.model->burst_bank_register(3), 0x55);
  // The second byte is the first register address and the values follow on from it: 0xA1 goes to
  // 0x10, 0xA2 to 0x11 and 0xA3 to 0x12.
  uint8_t burst[] = {2, 0x10, 0xA1, 0xA2, 0xA3};
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xBA, 2, 0, burst, sizeof burst), 0);
  EXPECT_EQ(rig.model->burst_register(0x12), 0xA3);
  uint8_t low_first[] = {0x34, 0x12};
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xB8, 2, 0x0100, low_first, 2), 0);
  EXPECT_EQ(rig.model->sensor_register(2, 0x0100), 0x1234);
  uint8_t oled = 0xAE;
  EXPECT_EQ(cam.vendTXD_Ex(h, 0xBB, 120, 0, &oled, 1), 0);
  EXPECT_EQ(rig.model->oled_on(), false);
  uint8_t sixteen = 1;
  EXPECT_EQ(cam.vendTXD(h, 0xD1, &sixteen, 1), 0);
  EXPECT_EQ(rig.model->transfer_bits(), 16);
}

TEST_F(SimCcdModel, AnswersDdrLevelWheelAndGuideReads) {
  ZorcamRig rig(Shape::VendorKit);
  // The two lengths of the same request answer different values in opposite byte orders: three
  // bytes give 0x012345 high byte first, four bytes give 0xA1B2C3D4 low byte first.
  rig.model->set_ddr_level(0x012345, 0xA1B2C3D4);
  uint8_t three[3] = {}, four[4] = {};
  ASSERT_EQ(rig.cam.vendRXD_Ex(rig.handle, 0xBC, 0, 4, three, 3), 0);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 3), (std::vector<uint8_t>{0x01, 0x23, 0x45}));
  ASSERT_EQ(rig.cam.vendRXD_Ex(rig.handle, 0xBC, 0, 4, four, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  uint8_t order[] = {'V', 'R', 'S'};
  ASSERT_EQ(rig.cam.vendTXD(rig.handle, 0xC1, order, 3), 0);
  rig.model->set_wheel_answer({'7', 0, 0, 0, 0, 0, 0, 0});
  uint8_t wheel[8] = {};
  ASSERT_EQ(rig.cam.vendRXD(rig.handle, 0xC3, wheel, 8), 0);
  EXPECT_EQ(wheel[0], '7');
  EXPECT_EQ(rig.model->wheel_orders().back(), (std::vector<uint8_t>{'V', 'R', 'S'}));
  EXPECT_EQ(rig.cam.vendRXD_Ex(rig.handle, 0x10, 0, 2, wheel, 0), 0);  // the read after a guide pulse
}

TEST_F(SimCcdModel, FirmwareCoolerRegulatesToTheRequestedTarget) {
  ZorcamRig rig(Shape::VendorKit, fast_cooling());
  uint8_t manual[] = {0, 100};  // half of PWM 200
  ASSERT_EQ(rig.cam.vendTXD(rig.handle, 0xF4, manual, 2), 0);
  EXPECT_NEAR(rig.model->thermal().power(), 200 / 255.0, 1e-9);
  uint8_t automatic[] = {1, 0};
  // Sign flag, then tenths of a degree high byte first: 1, 0, 107 is -(0 * 256 + 107) / 10 =
  // -10.7.
  uint8_t target[] = {1, 0, 107};  // -10.7: the firmware regulates to what it is sent
  ASSERT_EQ(rig.cam.vendTXD(rig.handle, 0xF4, automatic, 2), 0);
  ASSERT_EQ(rig.cam.vendTXD(rig.handle, 0xF3, target, 3), 0);
  EXPECT_EQ(rig.model->firmware_target_c(), -10.7);
  uint8_t reading[4] = {};
  auto temperature = [&] {
    rig.cam.vendRXD(rig.handle, 0xF2, reading, 4);
    return (reading[0] ? -1 : 1) * (reading[1] * 256 + reading[2]) / 10.0;
  };
  EXPECT_TRUE(zv::test::wait_until([&] { return std::fabs(rig.model->thermal().temperature_c() + 10.7) < 0.01; }));
  // The reply counts in tenths, so rounding alone can put it 0.05 away from the true temperature.
  EXPECT_NEAR(temperature(), -10.7, 0.051);
  // Holding -10.7 takes (20 + 10.7) / 40 = 0.7675 of full power, which is about 196 on the 0 to
  // 255 scale.
  EXPECT_NEAR(reading[3], 255 * (20 + 10.7) / 40, 2);  // the power that holds the target
}

TEST_F(SimCcdModel, InterruptTargetIsAThermistorCodeLittleEndian) {
  ZorcamRig rig(Shape::VendorKit, fast_cooling());
  const auto code = static_cast<int16_t>(std::trunc(ZORCAM::celsiusToMillivolt(-5.0) / 1.024));
  // The target goes out low byte first, whereas the status reply decoded below has its high byte
  // first.
  uint8_t message[] = {0x02, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)};
  ASSERT_EQ(rig.cam.iTXD_Ex(rig.handle, message, 3, rig.cam.intoutep), 0);
  EXPECT_EQ(rig.model->messages().back().values[0], code);
  uint8_t status[4] = {};
  auto celsius = [&] {
    rig.cam.iRXD_Ex(rig.handle, status, 4, rig.cam.intinep);
    return ZORCAM::millivoltToCelsius(int16_t(status[1] << 8 | status[2]) * 1.024);
  };
  EXPECT_TRUE(zv::test::wait_until([&] { return std::fabs(rig.model->thermal().temperature_c() + 5.0) < 0.05; }));
  EXPECT_NEAR(celsius(), -5.0, 0.1);
  // The firmware's PWM byte runs from 0 (full power) to 127 (off).
  EXPECT_NEAR(status[3], 127 - 127 * (20 + 5.0) / 40, 2);
}

}  // namespace
