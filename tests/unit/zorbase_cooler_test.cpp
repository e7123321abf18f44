// The host-side cooler step without a camera: cadence, the incremental PID and its guards. The
// transfers fail (no device), which the step must survive without inventing a reading.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "platform/clock.h"
#include "support/log_capture.h"

namespace {

constexpr uint64_t kNoDevice = 0;
constexpr double kTarget = -10.0;

class ZorbaseCooler : public ::testing::Test {
 protected:
  ZorbaseCooler() {
    zv::platform::set_time_scale(200);  // each transfer pauses 10 ms
    cam->targetTEMP = kTarget;
  }
  // Error e (mV) from now on: the reads fail, so the voltage stays where it is put.
  void hold_error(double e) { cam->currentMV = ZORCAM::celsiusToMillivolt(kTarget) + e; }
  void pid(double kp, double ti, double td) { cam->SetPIDParas(kp, ti, td); }
  // Runs `calls` steps; the PWM after each regulating one.
  std::vector<double> regulate(int calls) {
    std::vector<double> pwm;
    for (int i = 0; i < calls; ++i) {
      const bool regulating = cam->flagtempread == 1 && cam->flagpwmupdate == 1;
      cam->ControlCamTemp(kNoDevice, 255.0);
      if (regulating) pwm.push_back(cam->currentPWM);
    }
    return pwm;
  }

  std::unique_ptr<ZORBASE> cam = std::make_unique<ZORBASE>();
};

TEST_F(ZorbaseCooler, RegulatesReadsAndRestsInTurn) {
  zv::test::LogCapture log;
  std::vector<std::string> phases;
  for (int i = 0; i < 9; ++i) {
    log.clear();
    cam->ControlCamTemp(kNoDevice, 255.0);
    phases.push_back(log.contains("iTXD_Ex") ? "regulate" : log.contains("iRXD_Ex") ? "read" : "-");
    EXPECT_EQ(cam->istempcontrolling, 0);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"regulate", "read", "-", "read", "regulate", "read", "-", "read",
                                              "regulate"}));
}

TEST_F(ZorbaseCooler, IncrementalPidOnMillivolts) {
  pid(1, 4, 0);
  hold_error(20);
  EXPECT_EQ(regulate(5), (std::vector<double>{40, 60}));
}

TEST_F(ZorbaseCooler, ErrorBandPicksTheWeightOfTheLastError) {
  pid(1, 0, 2);  // no integral term; Td 2 makes the two bands differ
  hold_error(10);  // inner band: the last error weighs Kp / (1 + Td / 2)
  EXPECT_EQ(regulate(9), (std::vector<double>{15, 25, 40}));

  cam = std::make_unique<ZORBASE>();
  cam->targetTEMP = kTarget;
  pid(1, 0, 2);
  hold_error(11);  // outer band: Kp (1 + Td / 2)
  const std::vector<double> pwm = regulate(5);
  ASSERT_EQ(pwm.size(), 2u);
  EXPECT_NEAR(pwm[0], 16.5, 1e-9);
  EXPECT_NEAR(pwm[1], 11.0, 1e-9);
}

TEST_F(ZorbaseCooler, PwmIsClampedToTheRange) {
  pid(10, 4, 0);
  hold_error(100);
  EXPECT_EQ(regulate(5), (std::vector<double>{255, 255}));
  hold_error(-100);
  EXPECT_EQ(regulate(4), (std::vector<double>{0}));
}

TEST_F(ZorbaseCooler, NoIntegralTimeAndNonFiniteConstantsGiveNoNonFinitePwm) {
  pid(1, 0, 0);
  hold_error(0);
  EXPECT_EQ(regulate(1), (std::vector<double>{0}));  // 4 / 0 with e = 0 was NaN
  cam->currentPWM = 80;
  pid(std::nan(""), 4, 0);
  zv::test::LogCapture log;
  EXPECT_EQ(regulate(4), (std::vector<double>{80}));
  EXPECT_FALSE(log.contains("iTXD_Ex"));  // nothing sent
}

TEST_F(ZorbaseCooler, FailedReadKeepsThePreviousReading) {
  cam->currentMV = 500;
  cam->currentTEMP = 3.5;
  cam->ControlCamTemp(kNoDevice, 255.0);  // regulate
  cam->ControlCamTemp(kNoDevice, 255.0);  // read, fails
  EXPECT_EQ(cam->currentMV, 500);
  EXPECT_EQ(cam->currentTEMP, 3.5);
}

TEST_F(ZorbaseCooler, ReadoutInProgressOnlyTogglesTheReadPhase) {
  cam->isReadoutData = 1;
  zv::test::LogCapture log;
  for (int i = 0; i < 4; ++i) {
    cam->ControlCamTemp(kNoDevice, 255.0);
    EXPECT_EQ(cam->flagtempread, i % 2 == 0 ? 0 : 1);
    EXPECT_EQ(cam->flagpwmupdate, 1);
  }
  EXPECT_FALSE(log.contains("ZORCAM"));
  EXPECT_EQ(cam->istempcontrolling, 0);
}

TEST_F(ZorbaseCooler, ReadChipTempAndPwmReportsAZeroedBlockOnFailure) {
  double t = 99, pwm = 99;
  EXPECT_EQ(cam->ReadChipTempAndPWM(kNoDevice, &t, &pwm), -1);
  EXPECT_EQ(t, ZORCAM::millivoltToCelsius(0));
  EXPECT_EQ(pwm, 0);
}

}  // namespace
