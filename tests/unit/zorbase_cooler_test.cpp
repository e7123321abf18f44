// The host-side cooler step without a camera: cadence, the incremental PID and its guards. The
// transfers fail (no device), which the step must survive without inventing a reading.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "platform/clock.h"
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

// A Peltier-cooled sensor behind the interrupt endpoints. Each status read is one step of a
// first-order thermal model: the ambient warms the sensor, the cooler takes heat in proportion
// to its PWM. The thermistor (Steinhart-Hart) sits in a divider whose voltage the camera reports
// in counts of 1.024 mV.
class CooledSensor {
 public:
  static constexpr double kAmbient = 20.0;

  explicit CooledSensor(zv::sim::SimDevice& device) {
    device.on_pipe_out(0x01, [this](std::span<const uint8_t> m) {
      if (m.size() == 3 && m[0] == 0x01) pwm_ = m[1];
      return true;
    });
    device.on_interrupt_in(0x81, [this](size_t) {
      celsius_ += 0.05 * (kAmbient - celsius_) - 2.0 * pwm_ / 255.0;
      const auto counts = static_cast<int16_t>(std::lround(divider_mv(celsius_) / 1.024));
      const auto raw = static_cast<uint16_t>(counts);
      return std::vector<uint8_t>{0, static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF),
                                  static_cast<uint8_t>(pwm_)};
    });
  }
  double celsius() const { return celsius_; }

  static double divider_mv(double celsius) {
    // The kOhm resistance at which the thermistor shows this temperature, by bisection.
    double lo = 1.0, hi = 400.0;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      const double l = std::log(mid);
      const double t = 1.0 / (0.002679 + 0.000291 * l + 4.28e-7 * l * l * l) - 273.15;
      (t > celsius ? lo : hi) = mid;
    }
    const double r = (lo + hi) / 2;
    return 33000.0 / (r + 10.0) - 1625.0;
  }

 private:
  std::atomic<double> celsius_{kAmbient};
  std::atomic<int> pwm_{0};
};

class ZorbaseCoolerOnSensor : public ::testing::Test {
 protected:
  ZorbaseCoolerOnSensor() { zv::platform::set_time_scale(1000); }
  // What each call did on the wire: "read", "pwm XX YY" or "-".
  std::vector<std::string> steps(int calls, double target) {
    cam.camera->targetTEMP = target;
    std::vector<std::string> done;
    for (int i = 0; i < calls; ++i) {
      const size_t before = cam.device->trace().size();
      cam.camera->ControlCamTemp(cam.handle, 255.0);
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

  zv::test::AttachedCamera cam;
  CooledSensor sensor{*cam.device};
};

TEST_F(ZorbaseCoolerOnSensor, DrivesTheSensorToItsTarget) {
  cam.camera->SetPIDParas(0.5, 40, 0);
  const std::vector<std::string> first = steps(5, 0.0);
  // Never read before the first regulation, the voltage counts as 0 mV, far above the target's:
  // full power at once.
  EXPECT_EQ(first, (std::vector<std::string>{"pwm FF 81", "read", "-", "read", first[4]}));
  EXPECT_EQ(first[4].rfind("pwm ", 0), 0u);
  steps(120, 0.0);
  const double halfway = sensor.celsius();
  EXPECT_LT(halfway, 5.0);
  steps(280, 0.0);
  EXPECT_NEAR(sensor.celsius(), 0.0, 0.5);
  EXPECT_NEAR(cam.camera->currentTEMP, 0.0, 0.5);
  EXPECT_GT(cam.camera->currentPWM, 60);  // holding 20 degrees below ambient takes power
  EXPECT_LT(cam.camera->currentPWM, 200);
}

TEST_F(ZorbaseCoolerOnSensor, ATargetAboveAmbientSwitchesTheCoolerOff) {
  cam.camera->SetPIDParas(0.5, 40, 0);
  cam.camera->currentMV = CooledSensor::divider_mv(CooledSensor::kAmbient);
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
  cam.device->on_interrupt_in(0x81, [](size_t) { return std::vector<uint8_t>{0, 0xFD, 0x80, 0x7F}; });
  double t = 0, pwm = 0;
  EXPECT_EQ(cam.camera->ReadChipTempAndPWM(cam.handle, &t, &pwm), 0);
  EXPECT_DOUBLE_EQ(t, ZORCAM::millivoltToCelsius(-640 * 1.024));  // 0xFD80 is -640
  EXPECT_EQ(pwm, 127);
}

}  // namespace
