// The old CCD cameras' accessories on the wire, through the exports: the trigger and the two
// cancel messages, the filter wheel's orders and status, ELDER's guide pulses, and the host-side
// cooler: its step cadence, the manual PWM, and the simulated sensor cooling toward a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "platform/win32/win32.h"
#include "sim/faults.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::library_ms_since;
using zv::test::wait_until;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStatusIn = 0x81;

class CcdAccessories : public zv::test::CcdCamera {
 protected:
  Bytes LastMessage() const {
    const auto messages = model().messages();
    return messages.empty() ? Bytes{} : messages.back().bytes;
  }
  // Interrupt messages whose first byte is the cooler PWM's.
  size_t PwmMessages() const {
    const auto messages = model().messages();
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [](const auto& m) { return !m.bytes.empty() && m.bytes[0] == 0x01; }));
  }
  size_t StatusReads() const { return device_->trace().on_endpoint(kStatusIn).size(); }
};

TEST_F(CcdAccessories, TheTriggerAndBothCancelsSendTheirTwoByteMessages) {
  for (const char* name : {"OSIER", "PEAR", "PECAN"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(name));
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_TRIGER), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 1), 0);
    EXPECT_EQ(LastMessage(), (Bytes{0xFE, 1}));
    EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 0), 0);
    EXPECT_EQ(LastMessage(), (Bytes{0xFE, 0}));
    EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
    EXPECT_EQ(LastMessage(), (Bytes{0x00, 0}));
    EXPECT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
    EXPECT_EQ(LastMessage(), (Bytes{0xFF, 0}));
    TearDown();
  }
}

TEST_F(CcdAccessories, TheFilterWheelTakesNumberedOrdersAndReportsWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(Open("OSIER"));
  EXPECT_EQ(IsZORVEXCFWPlugged(handle_), ZORVEX_SUCCESS);
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_CFWSLOTSNUM), 9.0);

  // Order '2' is the third slot: the camera reports position 3, which the status names '2'.
  char two[] = "2";
  ASSERT_EQ(SendOrder2ZORVEXCFW(handle_, two, 1), ZORVEX_SUCCESS);
  ASSERT_FALSE(model().wheel_orders().empty());
  EXPECT_EQ(model().wheel_orders().back(), (Bytes{2}));
  ASSERT_TRUE(wait_until([&] { return model().wheel_position() == 3; }));
  char status[64] = {};
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, status), ZORVEX_SUCCESS);
  EXPECT_EQ(status[0], '2');
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_CFW), '2');

  char three[] = "3";
  const uint32_t sent = timeGetTime();
  ASSERT_EQ(SendOrder2ZORVEXCFW(handle_, three, 1), ZORVEX_SUCCESS);
  EXPECT_GE(library_ms_since(sent), 20u) << "the order is given its 20 ms";
  EXPECT_EQ(model().wheel_orders().back(), (Bytes{3}));

  // An order of two characters is refused and not sent, but counts as the last order.
  char ten[] = "10";
  const size_t orders = model().wheel_orders().size();
  EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, ten, 2), ZORVEX_ERROR);
  EXPECT_EQ(model().wheel_orders().size(), orders);

  // A status the camera does not give answers the order before the last.
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Fail, .endpoint = kStatusIn});
  char fallback[64] = {};
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, fallback), ZORVEX_ERROR);
  EXPECT_EQ(fallback[0], '3');

  // The control takes the order as its character.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_CFW, '5'), ZORVEX_SUCCESS);
  EXPECT_EQ(model().wheel_orders().back(), (Bytes{5}));
}

struct GuideCase {
  uint32_t direction;
  uint16_t duration_ms;
  std::array<uint8_t, 2> bytes;
};

TEST_F(CcdAccessories, EldersGuidePulsesCarryTheDirectionAndTheDurationInTensOfMilliseconds) {
  ASSERT_NO_FATAL_FAILURE(Open("ELDER"));
  const GuideCase cases[] = {
      {0, 1000, {0x20, 100}}, {1, 500, {0x10, 50}},   {2, 1000, {0x40, 100}}, {3, 2550, {0x80, 255}},
      {2, 9, {0x40, 0}},      {7, 100, {0x00, 10}},   // an unknown direction moves nothing
      {2, 3000, {0x40, 255}}, {1, 65535, {0x10, 255}},  // longer than 2.55 s: the longest pulse
  };
  for (const GuideCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + ", " + std::to_string(c.duration_ms) + " ms");
    EXPECT_EQ(ControlZORVEXGuide(handle_, c.direction, c.duration_ms), ZORVEX_SUCCESS);
    const auto requests = model().guide_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), c.bytes);
  }
}

// One regulation per four steps: the PID and its PWM on the first step, a sensor read on the
// second and fourth, nothing on the third, the next PID on the fifth.
TEST_F(CcdAccessories, TheCoolerStepsAlternateBetweenThePidAndTheSensor) {
  ASSERT_NO_FATAL_FAILURE(Open("OSIER"));
  struct Step {
    bool pwm, read;
  };
  const Step cadence[] = {{true, false}, {false, true}, {false, false}, {false, true}, {true, false}};
  for (size_t i = 0; i < std::size(cadence); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const size_t pwm = PwmMessages(), reads = StatusReads();
    ASSERT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
    EXPECT_EQ(PwmMessages() - pwm, cadence[i].pwm ? 1u : 0u);
    EXPECT_EQ(StatusReads() - reads, cadence[i].read ? 1u : 0u);
  }
}

TEST_F(CcdAccessories, TheStepsDriveTheSensorTowardTheTarget) {
  ASSERT_NO_FATAL_FAILURE(Open("OSIER", {}, 200));
  const double ambient = model().thermal().temperature_c();
  // Each call is one step; the camera cools while the application keeps calling.
  uint32_t step = ZORVEX_SUCCESS;
  const bool cooled = wait_until(
      [&] {
        step = SetZORVEXParam(handle_, CONTROL_COOLER, -10);
        return step != ZORVEX_SUCCESS || model().thermal().temperature_c() < ambient - 10;
      },
      std::chrono::seconds(20));
  ASSERT_EQ(step, ZORVEX_SUCCESS);
  EXPECT_TRUE(cooled) << "the sensor is at " << model().thermal().temperature_c() << " C";
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_COOLER), -10.0) << "the target";
  EXPECT_GT(GetZORVEXParam(handle_, CONTROL_COOLPWM), 0.0);
  // Under manual drive the temperature is read from the camera: the sensor's own.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 0), ZORVEX_SUCCESS);
  EXPECT_NEAR(GetZORVEXParam(handle_, CONTROL_COOLTEMP), model().thermal().temperature_c(), 1.0);
}

// The models that mark their readout leave the link alone meanwhile: a cooler step and a
// temperature reading answer at once, without a transfer, while the read waits for the camera.
TEST_F(CcdAccessories, TheCoolersOfTheModelsThatMarkTheReadoutAnswerAtOnceDuringIt) {
  for (const char* name : {"HAZELL", "JUNIPER", "GINKGO"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(name, {}, 5));
    uint32_t w = 0, h = 0, bpp = 0;
    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &w, &h, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
    // Below the 3 s from which the read first waits out a countdown: it waits in the pipe, where
    // the camera holds its first transfer until the steps below have run, however slowly a loaded
    // machine runs them.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2.5e6), ZORVEX_SUCCESS);
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Hold, .endpoint = std::nullopt});
    auto read = ReadInBackground(size_t{w} * h * 2);
    ASSERT_TRUE(zv::test::wait_until([&] { return device_->held_transfers() > 0; }));
    const size_t pwm = PwmMessages(), reads = StatusReads();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
    GetZORVEXParam(handle_, CONTROL_COOLTEMP);
    EXPECT_GT(device_->held_transfers(), 0) << "the steps did not wait for the read";
    EXPECT_EQ(PwmMessages(), pwm);
    EXPECT_EQ(StatusReads(), reads);
    device_->release_held();
    ASSERT_TRUE(zv::test::ready_within(read));
    EXPECT_EQ(read.get().result, ZORVEX_SUCCESS);
    TearDown();
  }
}

struct ManualPwmCase {
  const char* model;
  uint32_t same_again;  // the answer to the same PWM a second time
};

TEST_F(CcdAccessories, AManualPwmIsClampedAndTheSamePwmAgainIsNotSent) {
  const ManualPwmCase cases[] = {{"OSIER", ZORVEX_SUCCESS}, {"HAZELL", ZORVEX_ERROR}};
  for (const ManualPwmCase& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_NO_FATAL_FAILURE(Open(c.model));
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 300), ZORVEX_SUCCESS);
    const Bytes sent = LastMessage();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], 0x01);
    EXPECT_EQ(sent[1], 255) << "300 clamped";
    EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 255.0);
    const size_t pwm = PwmMessages();
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 255), c.same_again);
    EXPECT_EQ(PwmMessages(), pwm) << "nothing sent";
    TearDown();
  }
}

}  // namespace
