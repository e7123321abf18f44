// The cooled USB2 cameras' cooler and filter wheel through the exports, against the simulated
// camera's status block, thermal model and wheel: the firmware target sent only when it changed,
// the sensor brought to it, the reported PWM, the wheel's 0xD0 orders and status, and an unplug
// under a second thread's cooler and wheel polls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/usb2_rig.h"
#include "platform/clock.h"
#include "sim/cooler_wheel_status.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::sim::CoolerWheelStatus;
using zv::sim::MessageKind;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kWheelRequest = 0xD0;
constexpr uint8_t kTernStatusIn = 0x81;
constexpr uint32_t kTernError = static_cast<uint32_t>(ZORVEX_ERROR);

class TerndamsonCoolerWheel : public zv::test::Usb2Camera {
 protected:
  CoolerWheelStatus& status() {
    CoolerWheelStatus* part = model().cooler_wheel();
    EXPECT_NE(part, nullptr);
    return *part;
  }
  std::vector<Bytes> targets() {
    std::vector<Bytes> sent;
    for (const auto& m : status().cooler_messages())
      if (m.kind == MessageKind::CoolerTarget) sent.push_back(m.bytes);
    return sent;
  }
  std::vector<Bytes> wheel_requests() const {
    std::vector<Bytes> sent;
    for (const auto& e : device_->trace().controls(kWheelRequest)) sent.push_back(e.data);
    return sent;
  }
  // Library milliseconds `call` took.
  template <typename Call>
  int64_t took_ms(Call call) {
    const int64_t start = zv::platform::now_us();
    call();
    return (zv::platform::now_us() - start) / 1000;
  }
  uint32_t order(char c) {
    char text[2] = {c, 0};
    return SendOrder2ZORVEXCFW(handle_, text, 1);
  }
};

TEST_F(TerndamsonCoolerWheel, TheTargetGoesOutOnceLowByteFirstAndAgainAfterAManualPwm) {
  Open("TERNDAMSONS_M");
  // The target's thermistor voltage in 1.024 mV counts, low byte first.
  const auto code = static_cast<int32_t>(ZORCAM::celsiusToMillivolt(-10.0) / 1.024);
  const Bytes message{0x02, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)};

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -10.0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -10.0), ZORVEX_SUCCESS);
  EXPECT_EQ(targets(), std::vector<Bytes>{message});

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 40), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 40.0);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -10.0), ZORVEX_SUCCESS);
  EXPECT_EQ(targets(), (std::vector<Bytes>{message, message}));
  // The manual PWM went out between them as [0x01, pwm, flags].
  const auto messages = status().cooler_messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].kind, MessageKind::CoolerPwm);
  EXPECT_EQ(messages[1].values.at(0), 40);
}

TEST_F(TerndamsonCoolerWheel, TheFirmwareBringsTheSensorToTheTarget) {
  Open("TERNDAMSONF_M", 200);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -10.0), ZORVEX_SUCCESS);
  double reading = 0;
  EXPECT_TRUE(zv::test::wait_until([&] {
    reading = GetZORVEXParam(handle_, CONTROL_COOLTEMP);
    return std::abs(reading + 10.0) < 0.5;
  })) << "the sensor reads " << reading;
  EXPECT_NEAR(status().thermal().temperature_c(), -10.0, 0.5);
  // Holding 30 degrees below ambient takes three quarters of the cooler's power, which the
  // reported PWM settles at (each read refreshes it).
  double pwm = 0;
  EXPECT_TRUE(zv::test::wait_until([&] {
    GetZORVEXParam(handle_, CONTROL_COOLTEMP);
    pwm = GetZORVEXParam(handle_, CONTROL_COOLPWM);
    return std::abs(pwm - 0.75 * 255) < 6;
  })) << "the PWM reads " << pwm;
}

TEST_F(TerndamsonCoolerWheel, UnderRegulationTheDriveByteIsReportedOnOneTo255) {
  Open("TERNDAMSONS_C");
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, 0.0), ZORVEX_SUCCESS);
  struct Case {
    uint8_t drive;
    double reported;
  };
  for (const Case& c : {Case{127, 1}, Case{0, 255}, Case{64, 127}, Case{200, 1}, Case{126, 3}}) {
    SCOPED_TRACE(int{c.drive});
    status().hold_drive_byte(c.drive);
    GetZORVEXParam(handle_, CONTROL_COOLTEMP);  // the report follows the last status read
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), c.reported);
  }
  // Without a read the report stays.
  status().hold_drive_byte(0);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 3.0);
}

TEST_F(TerndamsonCoolerWheel, WheelOrdersGoOutAsTheirCharacterAndTheStatusFollows) {
  Open("TERNDAMSONF_M");
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_CFWSLOTSNUM), 9.0);
  EXPECT_EQ(IsZORVEXCFWPlugged(handle_), ZORVEX_SUCCESS);
  for (char c = '0'; c <= '8'; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(took_ms([&] { EXPECT_EQ(order(c), ZORVEX_SUCCESS); }), 100);
    EXPECT_EQ(wheel_requests().back(), Bytes{static_cast<uint8_t>(c)});
    char reported[64] = {};
    EXPECT_GE(took_ms([&] { EXPECT_EQ(GetZORVEXCFWStatus(handle_, reported), ZORVEX_SUCCESS); }), 100);
    EXPECT_EQ(reported[0], c) << "status byte 9 is " << int{status().block()[9]};
  }
  EXPECT_EQ(wheel_requests().size(), 9u);

  // '9' is no slot: nothing is sent, and the call still takes its 100 ms.
  EXPECT_GE(took_ms([&] { EXPECT_EQ(order('9'), kTernError); }), 100);
  char two[] = "12";
  EXPECT_GE(took_ms([&] { EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, two, 2), kTernError); }), 100);
  EXPECT_EQ(wheel_requests().size(), 9u);
  EXPECT_EQ(status().wheel_position(), 9);
}

TEST_F(TerndamsonCoolerWheel, AStatusThatCannotBeReadAnswersTheOrderBeforeTheLast) {
  Open("TERNDAMSONF_M");
  ASSERT_EQ(order('2'), ZORVEX_SUCCESS);
  ASSERT_EQ(order('5'), ZORVEX_SUCCESS);
  device_->add_fault(zv::sim::PipeFault{.endpoint = kTernStatusIn});
  char reported[64] = {};
  EXPECT_NE(GetZORVEXCFWStatus(handle_, reported), ZORVEX_SUCCESS);
  EXPECT_EQ(reported[0], '2');
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, reported), ZORVEX_SUCCESS);
  EXPECT_EQ(reported[0], '5');
}

// The library's calls end and nothing is touched after the camera is gone.
TEST_F(TerndamsonCoolerWheel, AnUnplugUnderCoolerAndWheelPollsOnASecondThread) {
  Open("TERNDAMSONF_M", 50);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -5.0), ZORVEX_SUCCESS);
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::thread poller([&] {
    while (!done) {
      char reported[64] = {};
      GetZORVEXParam(handle_, CONTROL_COOLTEMP);
      GetZORVEXParam(handle_, CONTROL_COOLPWM);
      GetZORVEXCFWStatus(handle_, reported);
      ++polls;
    }
  });
  std::thread orders([&] {
    for (int i = 0; !done; ++i) {
      order(static_cast<char>('0' + i % 9));
      SetZORVEXParam(handle_, CONTROL_MANUALPWM, i % 256);
      SetZORVEXParam(handle_, CONTROL_COOLER, -5.0);
    }
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return polls >= 3; }));
  device_->unplug();
  const int after_unplug = polls;
  // The polls go on failing without waiting on the lost camera.
  EXPECT_TRUE(zv::test::wait_until([&] { return polls >= after_unplug + 3; }));
  done = true;
  poller.join();
  orders.join();
  char reported[64] = {};
  EXPECT_NE(GetZORVEXCFWStatus(handle_, reported), ZORVEX_SUCCESS);
}

}  // namespace
