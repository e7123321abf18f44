// The host-side cooler step without a camera: cadence, the incremental PID and its guards. The
// transfers fail (no device), which the step must survive without inventing a reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "sim/trace.h"
#include "support/attached_camera.h"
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

// A first-generation camera whose sensor a Peltier cooler pulls below the ambient temperature
// (the simulator's thermal model), regulated by the host.
std::unique_ptr<zv::sim::CameraModel> cooled_camera_model(zv::sim::CcdProtocolModel** model) {
  zv::sim::CcdModelProfile profile;
  profile.thermal.ambient_c = 20.0;
  profile.thermal.max_drop_c = 40.0;
  profile.thermal.time_constant_ms = 5000.0;
  auto owned = std::make_unique<zv::sim::CcdProtocolModel>(profile);
  *model = owned.get();
  return owned;
}

class ZorbaseCoolerOnSensor : public ::testing::Test {
 protected:
  // The application calls the step four times a second.
  static constexpr DWORD kCallPeriodMs = 250;

  ZorbaseCoolerOnSensor() { zv::platform::set_time_scale(100); }
  // What each call did on the wire: "read", "pwm XX YY" or "-".
  std::vector<std::string> steps(int calls, double target) {
    cam.camera->targetTEMP = target;
    std::vector<std::string> done;
    for (int i = 0; i < calls; ++i) {
      const size_t before = cam.device->trace().size();
      cam.camera->ControlCamTemp(cam.handle, 255.0);
      Sleep(kCallPeriodMs);
      const auto entries = cam.device->trace().entries();
      std::string step = "-";
      for (size_t k = before; k < entries.size(); ++k) {
        const auto& e = entries[k];
        char text[32];
        if (e.kind == zv::sim::TraceEntry::Kind::PipeOut && e.data.size() == 3)
          std::snprintf(text, sizeof text, "pwm %02X %02X", e.data[1], e.data[2]);
        else
          std::snprintf(text, sizeof text, "%s", e.kind == zv::sim::TraceEntry::Kind::PipeIn ? "read" : "?");
        step = text;
      }
      done.push_back(step);
    }
    return done;
  }

  zv::sim::CcdProtocolModel* model = nullptr;
  zv::test::AttachedCamera cam{zv::test::full_profile(), cooled_camera_model(&model)};
};

TEST_F(ZorbaseCoolerOnSensor, DrivesTheSensorToItsTarget) {
  cam.camera->SetPIDParas(0.3, 20, 0);
  const std::vector<std::string> first = steps(5, 0.0);
  // Never read before the first regulation, the voltage counts as 0 mV, far above the target's:
  // full power at once.
  EXPECT_EQ(first, (std::vector<std::string>{"pwm FF 81", "read", "-", "read", first[4]}));
  EXPECT_EQ(first[4].rfind("pwm ", 0), 0u);
  steps(60, 0.0);
  EXPECT_LT(model->thermal().temperature_c(), 10.0);
  steps(340, 0.0);
  EXPECT_NEAR(model->thermal().temperature_c(), 0.0, 0.5);
  EXPECT_NEAR(cam.camera->currentTEMP, 0.0, 0.5);
  EXPECT_GT(cam.camera->currentPWM, 60);  // holding 20 degrees below ambient takes power
  EXPECT_LT(cam.camera->currentPWM, 200);
}

TEST_F(ZorbaseCoolerOnSensor, ATargetAboveAmbientSwitchesTheCoolerOff) {
  cam.camera->SetPIDParas(0.3, 20, 0);
  cam.camera->currentMV = model->thermal().thermistor_millivolt();
  cam.camera->currentPWM = 100;
  EXPECT_EQ(steps(1, 35.0), (std::vector<std::string>{"pwm 00 01"}));
  EXPECT_EQ(cam.camera->currentPWM, 0);
}

TEST_F(ZorbaseCoolerOnSensor, NothingCrossesTheBusWhileAFrameIsRead) {
  cam.camera->isReadoutData = 1;
  EXPECT_EQ(steps(7, 0.0), std::vector<std::string>(7, "-"));
  EXPECT_EQ(cam.device->trace().size(), 0u);
  cam.camera->isReadoutData = 0;
  // The read phase went on meanwhile; the regulation phase waited.
  EXPECT_EQ(steps(2, 0.0), (std::vector<std::string>{"read", "pwm 00 01"}));
}

TEST_F(ZorbaseCoolerOnSensor, ReadsTemperatureAndPwmOfTheStatusBlock) {
  double t = 0, pwm = 9;
  EXPECT_EQ(cam.camera->ReadChipTempAndPWM(cam.handle, &t, &pwm), 0);
  EXPECT_NEAR(t, 20.0, 0.1);  // the ambient, through the thermistor divider and its 1.024 mV counts
  EXPECT_EQ(pwm, 0);

  cam.device->on_interrupt_in(0x81, [](size_t) { return std::vector<uint8_t>{0, 0xFD, 0x80, 0x7F}; });
  EXPECT_EQ(cam.camera->ReadChipTempAndPWM(cam.handle, &t, &pwm), 0);
  EXPECT_DOUBLE_EQ(t, ZORCAM::millivoltToCelsius(-640 * 1.024));  // 0xFD80 is -640: signed
  EXPECT_EQ(pwm, 127);
}

}  // namespace
