// The firmware cooler engine: its byte layouts as tables, and its requests, modes and readings
// against the simulated USB3 camera's firmware cooler.
#include "camera/firmware_cooler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "camera/zorbase.h"
#include "kitecoolbase_engine_rig.h"
#include "sim/faults.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Checks the cooler in two layers. The FirmwareCoolerBytes tests call the pure encoding and
// decoding functions with tables of values, with no device involved. The FirmwareCoolerEngine
// tests then run zv::FirmwareCooler against the simulated camera and compare the bytes of the
// mode, target and status requests, the model's state and the camera fields. Those fields hold
// what the engine remembers between calls: the last target, the automatic flag and the last PWM
// read.
constexpr uint8_t kStatus = 0xF2, kTarget = 0xF3, kMode = 0xF4;

template <size_t N>
Bytes bytes(const std::array<uint8_t, N>& a) {
  // Copied into a vector so that arrays of different sizes compare with one expected type, and
  // with what sent() returns.
  return Bytes(a.begin(), a.end());
}

static_assert(zv::cooler_target_bytes(-25.0) == std::array<uint8_t, 3>{1, 1, 1});
// Byte 0 is the sign, bytes 1 and 2 are tenths of a degree with the high byte first, and byte 3 is
// the PWM: 1, then 0 * 256 + 155, gives -15.5.
static_assert(zv::decode_cooler_reading(std::array<uint8_t, 4>{1, 0, 155, 80}).celsius == -15.5);

TEST(FirmwareCoolerBytes, TargetIsSignAndTruncatedTenthsBelowTheOffset) {
  struct Case {
    double celsius;
    Bytes expected;
  };
  // The value sent is (celsius - 0.7) * 10, cut toward zero, as a sign byte and a big-endian
  // magnitude. -10.0 gives -107; -25.0 gives -257, which is 1, 1; 0.65 gives -0.5, so the sign is
  // set over a magnitude of 0. -7000.0 would need 70007 and saturates at 0xFFFF, and NaN encodes
  // as zeros.
  const Case cases[] = {
      {-10.0, {1, 0, 107}}, {-20.5, {1, 0, 212}}, {-25.0, {1, 1, 1}},  {5.0, {0, 0, 43}},
      {0.7, {0, 0, 0}},     {0.65, {1, 0, 0}},    {-7000.0, {1, 0xFF, 0xFF}},
      {std::numeric_limits<double>::quiet_NaN(), {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(zv::cooler_target_bytes(c.celsius)), c.expected) << c.celsius;
}

TEST(FirmwareCoolerBytes, ModeIsAutomaticOrHalfTheClampedPwm) {
  struct Case {
    bool automatic;
    double pwm;
    double clamped;
    Bytes expected;
  };
  // Manual mode sends a 0 and then half the PWM rounded down, so 51 becomes 25 and 255 becomes
  // 127. NaN must clamp to 0, meaning no cooling power.
  const Case cases[] = {
      {true, 0, 0, {1, 0}},       {false, 300, 255, {0, 127}}, {false, -5, 0, {0, 0}},
      {false, 51, 51, {0, 25}},   {false, 255, 255, {0, 127}},
      {false, std::numeric_limits<double>::quiet_NaN(), 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zv::clamp_cooler_pwm(c.pwm), c.clamped) << c.pwm;
    EXPECT_EQ(bytes(zv::cooler_mode_bytes(c.automatic, zv::clamp_cooler_pwm(c.pwm))), c.expected) << c.pwm;
  }
}

TEST(FirmwareCoolerBytes, StatusDecodesAndAutomaticPwmOfOneOrLessIsOff) {
  struct Case {
    std::array<uint8_t, 4> status;
    double celsius;
    uint8_t pwm;
  };
  const Case cases[] = {{{1, 0, 155, 80}, -15.5, 80}, {{0, 1, 2, 255}, 25.8, 255}, {{7, 0, 0, 0}, -0.0, 0}};
  for (const Case& c : cases) {
    const zv::CoolerReading r = zv::decode_cooler_reading(c.status);
    EXPECT_DOUBLE_EQ(r.celsius, c.celsius);
    EXPECT_EQ(r.pwm, c.pwm);
  }
  EXPECT_EQ(zv::reported_auto_pwm(0), 0);
  EXPECT_EQ(zv::reported_auto_pwm(1), 0);
  EXPECT_EQ(zv::reported_auto_pwm(2), 2);
  EXPECT_EQ(zv::reported_auto_pwm(255), 255);
}

class FirmwareCoolerEngine : public zv::test::CooledEngineTest {
 protected:
  zv::FirmwareCooler& cooler() { return cooler_.emplace(camera(), "TESTCOOLED"); }

 private:
  std::optional<zv::FirmwareCooler> cooler_;
};

TEST_F(FirmwareCoolerEngine, ANewTargetIsSentOnceAndAgainAfterManualControl) {
  zv::FirmwareCooler& c = cooler();
  EXPECT_EQ(c.set_target(handle(), -10.0), 0);
  // The repeated target succeeds without touching the wire, which is why both request lists below
  // hold a single entry.
  EXPECT_EQ(c.set_target(handle(), -10.0), 0);
  EXPECT_EQ(sent(kMode), (std::vector<Bytes>{{1, 0}}));
  EXPECT_EQ(sent(kTarget), (std::vector<Bytes>{{1, 0, 107}}));
  // The model holds the target as transmitted, 107 tenths below zero, so the 0.7 degree offset
  // shows up here.
  EXPECT_EQ(model().cooler().target_c(), -10.7);
  EXPECT_EQ(camera().flagtempauto, 1);

  EXPECT_EQ(c.set_manual_pwm(handle(), 50), 0);
  // Manual control overwrites the remembered target with -100.0, so the same -10.0 counts as new
  // on the next line and both mode and target are sent again.
  EXPECT_EQ(camera().targetTEMP, -100.0);
  EXPECT_EQ(c.set_target(handle(), -10.0), 0);
  EXPECT_EQ(sent(kMode), (std::vector<Bytes>{{1, 0}, {0, 25}, {1, 0}}));
  EXPECT_EQ(sent(kTarget).size(), 2u);
}

TEST_F(FirmwareCoolerEngine, ManualPwmIsClampedAndReportedOnTheCallersScale) {
  zv::FirmwareCooler& c = cooler();
  // Starts in automatic mode so that the cleared flags below can be put down to the manual call.
  ASSERT_EQ(c.set_target(handle(), -5.0), 0);
  EXPECT_EQ(c.set_manual_pwm(handle(), 300), 0);
  EXPECT_EQ(model().cooler().manual_power(), 127);
  EXPECT_EQ(model().cooler().automatic(), false);
  EXPECT_EQ(camera().flagtempauto, 0);
  // pwm() returns the clamped request, not twice the firmware's value, which would be 254.
  EXPECT_EQ(c.pwm(), 255);
  EXPECT_EQ(c.set_manual_pwm(handle(), -5), 0);
  EXPECT_EQ(model().cooler().manual_power(), 0);
  EXPECT_EQ(c.pwm(), 0);
}

TEST_F(FirmwareCoolerEngine, ReadsTemperatureAndTheFirmwaresPwm) {
  zv::FirmwareCooler& c = cooler();
  ASSERT_EQ(c.set_manual_pwm(handle(), 80), 0);  // the firmware drives 40 of its 127: byte 80
  model().cooler().hold_temperature(-15.5);
  EXPECT_EQ(c.temperature(handle()), -15.5);
  EXPECT_EQ(camera().currentPWM, 80);
  // For this read request the recorded data is the camera's answer, and its last byte is the PWM
  // that ended up in currentPWM.
  EXPECT_EQ(sent(kStatus).back(), (Bytes{1, 0, 155, 80}));
}

TEST_F(FirmwareCoolerEngine, AFailedOrSkippedReadKeepsTheLastReading) {
  zv::FirmwareCooler& c = cooler();
  ASSERT_EQ(c.set_manual_pwm(handle(), 80), 0);
  model().cooler().hold_temperature(-15.5);
  ASSERT_EQ(c.temperature(handle()), -15.5);
  // Temperature and power both change after the good read, so a kept reading (-15.5 and 80) can't
  // be mistaken for a fresh one.
  model().cooler().hold_temperature(3.0);
  ASSERT_EQ(c.set_manual_pwm(handle(), 200), 0);

  device().add_fault(zv::sim::RequestFault{.kind = zv::sim::FaultKind::Fail, .request = kStatus});
  EXPECT_EQ(c.temperature(handle()), -15.5);
  EXPECT_EQ(camera().currentPWM, 80);

  camera().isddrreading = 1;  // a DDR frame read runs
  // The count is taken after the failed read, so the comparison covers just the skipped one.
  const size_t before = sent(kStatus).size();
  EXPECT_EQ(c.temperature(handle()), -15.5);
  EXPECT_EQ(sent(kStatus).size(), before) << "no request beside the frame read";
  camera().isddrreading = 0;
  // No clear_faults() is needed: the failing read above used up the fault, and with the flag
  // cleared the new temperature comes through.
  EXPECT_EQ(c.temperature(handle()), 3.0);
}

}  // namespace
