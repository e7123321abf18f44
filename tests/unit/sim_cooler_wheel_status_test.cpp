// The simulated status block of a cooled camera, driven by raw bytes on the wire: the wheel's two
// order forms, the cooler messages and the bytes the block reports; and the same part inside the
// USB2 camera model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/cooler_wheel_status.h"
#include "sim/sim_device.h"
#include "sim/usb2_cmos_model.h"
#include "support/wait_until.h"

namespace {

using zv::sim::CoolerWheelSpec;
using zv::sim::CoolerWheelStatus;
using zv::sim::SimDevice;
using zv::sim::WheelOrderForm;
using Bytes = std::vector<uint8_t>;

// Exercises the cooler and wheel part over the same routes a host has: control requests for wheel
// orders, pipe 0x01 for cooler messages and pipe 0x81 for the status block. Most tests install the
// part on a bare device, while the last two let the USB2 model decide from its profile whether to
// install it. What the block reports is compared with the part's own accessors, so the wire format
// and the inner state must agree.
constexpr uint8_t kSimStatusIn = 0x81;
constexpr uint8_t kMessagesOut = 0x01;

class SimCoolerWheelStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::platform::set_time_scale(50.0);
    device_ = SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0x0931));
    device_->plug();
  }
  // The bus is a singleton that outlives the fixture, so a device left attached would still be
  // there for the next test.
  void TearDown() override { zv::usb::UsbBus::instance().detach_all(); }

  // The data is taken by value because the transfer needs a writable buffer, and its size becomes
  // the setup packet's length.
  bool out(uint8_t request, Bytes data) {
    const zv::usb::ControlSetup setup{0x40, request, 0, 0, static_cast<uint16_t>(data.size())};
    return device_->control(setup, data.data(), 1000).ok();
  }
  bool message(Bytes bytes) { return device_->write_pipe(kMessagesOut, bytes.data(), bytes.size(), 1000).ok(); }
  Bytes status(size_t length = 64) {
    // The 0xEE filler keeps bytes the device did not write from passing as zeros, and the resize
    // below lets a test check the length that really arrived.
    Bytes block(length, 0xEE);
    const auto r = device_->read_pipe(kSimStatusIn, block.data(), block.size(), 1000);
    EXPECT_TRUE(r.ok());
    block.resize(r.transferred);
    return block;
  }
  // Bytes 1 and 2 hold the thermistor code, high byte first.
  static int16_t raw_of(const Bytes& block) { return static_cast<int16_t>(block[1] << 8 | block[2]); }

  std::shared_ptr<SimDevice> device_;
};

TEST_F(SimCoolerWheelStatus, EachWheelFormMovesOnItsOwnRequestAndRecordsEveryOrder) {
  struct Case {
    WheelOrderForm form;
    uint8_t request;
    Bytes order;
    uint8_t position;  // byte 9 afterwards (1 at power-up)
  };
  // A valid slot n from 0 to 8 moves the wheel to position n + 1, so slot 3 gives 4. Slot 9, a
  // digit sent to the number form ('3' is 51), a bare number sent to the character form and a
  // two-byte order all leave it at 1.
  const Case cases[] = {
      {WheelOrderForm::SlotNumber, 0xC1, {3}, 4},     {WheelOrderForm::SlotNumber, 0xC1, {8}, 9},
      {WheelOrderForm::SlotNumber, 0xC1, {9}, 1},     {WheelOrderForm::SlotNumber, 0xC1, {'3'}, 1},
      {WheelOrderForm::SlotNumber, 0xD0, {'3'}, 1},   {WheelOrderForm::SlotCharacter, 0xD0, {'0'}, 1},
      {WheelOrderForm::SlotCharacter, 0xD0, {'3'}, 4}, {WheelOrderForm::SlotCharacter, 0xD0, {'8'}, 9},
      {WheelOrderForm::SlotCharacter, 0xD0, {'9'}, 1}, {WheelOrderForm::SlotCharacter, 0xD0, {3}, 1},
      {WheelOrderForm::SlotCharacter, 0xD0, {'3', '4'}, 1}, {WheelOrderForm::SlotCharacter, 0xC1, {3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << " request " << int{c.request});
    // A camera of its own for each case.
    device_->unplug();
    device_ = SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0x0931));
    device_->plug();
    auto part = std::make_unique<CoolerWheelStatus>(CoolerWheelSpec{.wheel_orders = c.form});
    part->install(*device_);
    ASSERT_TRUE(out(c.request, c.order));
    EXPECT_EQ(status()[9], c.position);
    EXPECT_EQ(part->wheel_position(), c.position);
    // Recording depends on the request alone, not on the order being valid: slot 9 on 0xC1 is kept
    // in the number form although the wheel does not move.
    const bool own = c.request == (c.form == WheelOrderForm::SlotNumber ? 0xC1 : 0xD0);
    EXPECT_EQ(part->wheel_orders(), own ? std::vector<Bytes>{c.order} : std::vector<Bytes>{});
  }
}

TEST_F(SimCoolerWheelStatus, AHostPwmIsReportedAsSentAndDrivesTheCooler) {
  CoolerWheelStatus part({.thermal = {.time_constant_ms = 2000}});
  part.install(*device_);
  part.install_cooler_messages(*device_, kMessagesOut);
  Bytes block = status();
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(raw_of(block), part.thermal().thermistor_raw());

  ASSERT_TRUE(message({0x01, 200, 0x81}));
  // A host PWM comes back unscaled, with 255 as full power, unlike the inverted 0 to 127 byte the
  // firmware reports while it regulates.
  EXPECT_EQ(status()[3], 200);
  EXPECT_NEAR(part.thermal().power(), 200 / 255.0, 1e-9);
  ASSERT_EQ(part.cooler_messages().size(), 1u);
  EXPECT_EQ(part.cooler_messages()[0].kind, zv::sim::MessageKind::CoolerPwm);

  ASSERT_TRUE(message({0x7E, 1, 2}));  // not the cooler's: taken and ignored
  EXPECT_EQ(part.cooler_messages().size(), 1u);
  EXPECT_EQ(status()[3], 200);
}

TEST_F(SimCoolerWheelStatus, ATargetCodeLowByteFirstIsRegulatedToAndTheFirmwarePwmByteReported) {
  CoolerWheelStatus part({.thermal = {.time_constant_ms = 2000}});
  part.install(*device_);
  part.install_cooler_messages(*device_, kMessagesOut);
  // The code of -5 C: the divider's millivolts at that temperature in 1.024 mV counts.
  const double target_mv = zv::sim::ThermalModel::divider_millivolt(zv::sim::ThermalModel::thermistor_kohm(-5.0));
  // The code is a count of 1.024 mV steps, so dividing the millivolts by 1.024 puts the target in
  // the same unit as the block's raw reading.
  const auto code = static_cast<int16_t>(target_mv / 1.024);
  ASSERT_TRUE(message({0x02, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)}));

  // Cooling hard toward the target: the firmware's byte counts down from 127 (off).
  const Bytes early = status();
  EXPECT_LT(early[3], 127);
  // The byte is inverted: full power reads 0, and half power reads 127 - 64 = 63.
  EXPECT_EQ(early[3], 127 - std::lround(part.thermal().power() * 127));
  // Two counts of slack, about 2 mV, absorb the truncation of the code and the last of the
  // settling.
  EXPECT_TRUE(zv::test::wait_until([&] { return std::abs(raw_of(status()) - code) <= 2; }))
      << "raw " << raw_of(status()) << " target " << code;
  EXPECT_NEAR(part.thermal().temperature_c(), -5.0, 0.5);

  ASSERT_TRUE(message({0x01, 0, 0}));  // a host PWM ends the firmware's regulation
  // Here 0 means the cooler is off, while under regulation the same byte would mean full power, so
  // the scale depends on the last message.
  EXPECT_EQ(status()[3], 0);
}

TEST_F(SimCoolerWheelStatus, AShortBlockCarriesTheCoolerBytesWithoutTheWheel) {
  CoolerWheelStatus part({.status_length = 4, .wheel_orders = WheelOrderForm::SlotCharacter});
  part.install(*device_);
  ASSERT_TRUE(out(0xD0, {'5'}));
  // Byte 9 does not exist in a 4-byte block, so the position can only be read from the part:
  // character '5' is slot 5, position 6.
  EXPECT_EQ(part.wheel_position(), 6);
  const Bytes block = status();
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(raw_of(block), part.thermal().thermistor_raw());
}

// The USB2 camera model installs the part when its profile asks, with the character form: its
// 0xC1 stays the exposure timer.
TEST_F(SimCoolerWheelStatus, TheUsb2ModelWithTheOptionTakesWheelOrdersBesideItsTimer) {
  auto model = std::make_unique<zv::sim::Usb2CmosModel>(zv::sim::Usb2SensorProfile{.cooler_and_wheel = true});
  // The reference is taken before the pointer is moved into the device, which owns the model from
  // then on.
  zv::sim::Usb2CmosModel& camera = *model;
  device_->set_model(std::move(model));
  ASSERT_NE(camera.cooler_wheel(), nullptr);

  ASSERT_TRUE(out(0xD0, {'2'}));
  ASSERT_TRUE(out(0xC1, {0, 0, 0, 3}));
  // The wheel still stands where '2' put it, at position 3, so the 0xC1 that followed went to the
  // timer alone. The timer's four bytes end with the lowest, giving 3 ms.
  EXPECT_EQ(status()[9], 3);
  ASSERT_EQ(camera.timer_requests().size(), 1u);
  EXPECT_EQ(camera.timer_requests()[0].ms, 3u);

  ASSERT_TRUE(message({0x01, 90, 0x81}));
  EXPECT_EQ(status()[3], 90);
}

TEST_F(SimCoolerWheelStatus, TheUsb2ModelWithoutTheOptionHasNoStatusBlock) {
  auto model = std::make_unique<zv::sim::Usb2CmosModel>(zv::sim::Usb2SensorProfile{});
  zv::sim::Usb2CmosModel& camera = *model;
  device_->set_model(std::move(model));
  EXPECT_EQ(camera.cooler_wheel(), nullptr);
  Bytes block(64, 0);
  // Without the part nothing feeds the pipe, so the read must fail within its 100 ms.
  EXPECT_FALSE(device_->read_pipe(kSimStatusIn, block.data(), block.size(), 100).ok());
}

}  // namespace
