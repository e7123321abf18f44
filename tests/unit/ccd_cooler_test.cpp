// The CCD coolers on the wire: a camera whose simulated sensor a Peltier cooler pulls below the
// ambient temperature, driven by the host loop (CcdCooler) or by its own firmware
// (CcdFirmwareCooler).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/ccd_cooler.h"
#include "camera/ccd_firmware_cooler.h"
#include "camera/zorbase.h"
#include "cameras/ccd/zoroldbase_models.h"
#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "support/attached_camera.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::sim::MessageKind;

// In USB endpoint addresses bit 0x80 marks the direction towards the host, so 0x81 and 0x01 are
// the two directions of endpoint number 1.
constexpr uint8_t kStatusIn = 0x81;
constexpr uint8_t kCommandOut = 0x01;
constexpr DWORD kCallPeriodMs = 250;  // the application calls the cooler four times a second

// A sensor 20 C warm that the cooler pulls down by up to 40 C.
std::unique_ptr<zv::sim::CameraModel> cooled_camera(zv::sim::CcdProtocolModel** model) {
  zv::sim::CcdModelProfile profile;
  profile.thermal = {.ambient_c = 20.0, .max_drop_c = 40.0, .time_constant_ms = 5000.0};
  // The model is handed out as a raw pointer before ownership moves into the returned base
  // pointer. The caller's pointer is therefore good only as long as whoever takes the result keeps
  // the model alive.
  auto owned = std::make_unique<zv::sim::CcdProtocolModel>(profile);
  *model = owned.get();
  return owned;
}

// Each test builds its own CcdCooler over the attached camera's members, so coolers made one after
// another in a test share the flags, last PWM and last reading kept there. The tests reset those
// members by hand between cases.
class CcdCoolerOnSensor : public ::testing::Test {
 protected:
  CcdCoolerOnSensor() {
    zv::platform::set_time_scale(100);
    // The cooler as the models' constructors leave it.
    cam().lastPWM = zv::kCcdNoManualPwm;
    cam().lasttargettemp = zv::kCcdNoTarget;
    cam().SetPIDParas(0.3, 20, 0);
  }
  ZORBASE& cam() { return *attached.camera; }
  uint64_t handle() const { return attached.handle; }

  // Copies the messages of one kind in the order the model lists them, so back() is the latest.
  // The list runs from the start of the test, and tests with several cases compare counts taken
  // before and after.
  std::vector<zv::sim::InterruptMessage> sent(MessageKind kind) const {
    std::vector<zv::sim::InterruptMessage> out;
    for (auto& m : model->messages())
      if (m.kind == kind) out.push_back(m);
    return out;
  }
  size_t status_reads() const { return attached.device->trace().on_endpoint(kStatusIn).size(); }
  // What `call` put on the wire: "pwm N" (the last PWM message), "read" or "-".
  template <typename Call>
  std::string on_wire(Call call) {
    // Both counts are taken before the call, so only what the call itself adds is reported. A
    // message wins over a status read: a call that did both would show as "pwm N".
    const size_t messages = model->messages().size();
    const size_t reads = status_reads();
    call();
    const auto after = model->messages();
    if (after.size() > messages) return "pwm " + std::to_string(after.back().values.at(0));
    return status_reads() > reads ? "read" : "-";
  }
  // Cooler steps at the application's cadence; what each put on the wire.
  std::vector<std::string> steps(zv::CcdCooler& cooler, int calls, double target) {
    // Every step must answer 0. The sleep follows each call, the last included, so a later batch
    // of steps continues at the same cadence.
    std::vector<std::string> wire;
    for (int i = 0; i < calls; ++i) {
      wire.push_back(on_wire([&] { EXPECT_EQ(cooler.auto_temp_control(handle(), target), 0); }));
      Sleep(kCallPeriodMs);
    }
    return wire;
  }
  void fail_next_status_read() { attached.device->add_fault(zv::sim::PipeFault{.endpoint = kStatusIn}); }

  // Must stay declared before `attached`: members are initialised in declaration order, and
  // building `attached` writes this pointer through cooled_camera. The other way round, the
  // nullptr initialiser would run last and wipe it.
  zv::sim::CcdProtocolModel* model = nullptr;
  zv::test::AttachedCamera attached{zv::test::full_profile(), cooled_camera(&model)};
};

// A regulation is followed by a read, a rest and another read, so the PWM is renewed on every
// fourth step, once a second at 250 ms a step.
TEST_F(CcdCoolerOnSensor, StepsRegulateReadRestAndReadAndDriveTheSensorToItsTarget) {
  zv::CcdCooler cooler(cam(), zv::ccd::kOsierCooler, "OSIER");
  // A manual PWM is in force at the start, so that the check that automatic control forgets it has
  // something to show.
  cam().lastPWM = 90;
  const std::vector<std::string> first = steps(cooler, 5, 0.0);
  // Never read before the first regulation, the sensor counts as 0 mV, far warmer than 0 C.
  EXPECT_EQ(first, (std::vector<std::string>{"pwm 255", "read", "-", "read", first[4]}));
  // The fifth PWM depends on the temperature just read, so the list above compares that entry with
  // itself and only its kind is checked here.
  EXPECT_EQ(first[4].rfind("pwm ", 0), 0u);
  EXPECT_EQ(cam().flagtempauto, 1);
  EXPECT_EQ(cam().lastPWM, zv::kCcdNoManualPwm);  // the manual PWM is forgotten
  EXPECT_EQ(cam().targetTEMP, 0.0);

  // 400 steps of 250 ms make 100 s, twenty of the sensor's 5 s time constants, ample for it to
  // settle. A target of 0 C lies 20 below ambient, half of the 40 degrees the cooler can reach.
  steps(cooler, 400, 0.0);
  EXPECT_NEAR(model->thermal().temperature_c(), 0.0, 0.5);
  // Under automatic control the temperature is the step's last reading, read by no one else.
  const size_t reads = status_reads();
  EXPECT_NEAR(cooler.temperature(handle()), 0.0, 0.5);
  EXPECT_EQ(status_reads(), reads);
  EXPECT_EQ(cooler.pwm(), cam().currentPWM);
  EXPECT_GT(cam().currentPWM, 60);  // holding 20 degrees below ambient takes power
}

TEST_F(CcdCoolerOnSensor, ManualPwmIsClampedAndAnUnchangedOneSendsNothing) {
  struct Case {
    const char* name;
    zv::CcdCoolerBodies bodies;
    // What set_manual_pwm answers when the clamped value equals the last one sent.
    int32_t unchanged;
  };
  for (const Case& c : {Case{"common", zv::ccd::kOsierCooler, 0}, Case{"strict", zv::ccd::kHazelProCooler, -1}}) {
    SCOPED_TRACE(c.name);
    // Both cases run on the same camera, so the last PWM, the target and the automatic flag left
    // by the first must be undone. With flagtempauto at 0, pwm() answers lastPWM, which is how the
    // "no manual PWM" mark becomes visible.
    cam().lastPWM = zv::kCcdNoManualPwm;
    cam().targetTEMP = 5;
    cam().flagtempauto = 0;
    zv::CcdCooler cooler(cam(), c.bodies, "CAM");
    EXPECT_EQ(cooler.pwm(), -100);  // no manual PWM yet

    // Neither expected answer is 99, so a call that never assigned ret would be noticed.
    int32_t ret = 99;
    EXPECT_EQ(on_wire([&] { ret = cooler.set_manual_pwm(handle(), 300); }), "pwm 255");
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(sent(MessageKind::CoolerPwm).back().values.at(1), 0x81);  // cooler on, flag set
    EXPECT_EQ(cam().targetTEMP, zv::kCcdNoTarget);
    EXPECT_EQ(cooler.pwm(), 255);

    // The comparison is with the clamped value: 300 was kept as 255, so asking for 255 is no
    // change and nothing is sent.
    EXPECT_EQ(on_wire([&] { ret = cooler.set_manual_pwm(handle(), 255); }), "-");
    EXPECT_EQ(ret, c.unchanged);

    EXPECT_EQ(on_wire([&] { ret = cooler.set_manual_pwm(handle(), -20); }), "pwm 0");
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(sent(MessageKind::CoolerPwm).back().values.at(1), 0x01);  // cooler off
    EXPECT_EQ(cam().flagtempauto, 0);
  }
}

// lastPWM may change only once the camera has taken the message. Were it set before a failed send,
// the second request for 100 would count as unchanged and never reach the camera.
TEST_F(CcdCoolerOnSensor, AManualPwmTheCameraDidNotTakeIsSentAgain) {
  zv::CcdCooler cooler(cam(), zv::ccd::kOsierCooler, "OSIER");
  attached.device->add_fault(zv::sim::PipeFault{.endpoint = kCommandOut});
  EXPECT_EQ(cooler.set_manual_pwm(handle(), 100), -1);
  EXPECT_EQ(cam().lastPWM, zv::kCcdNoManualPwm);
  EXPECT_EQ(on_wire([&] { EXPECT_EQ(cooler.set_manual_pwm(handle(), 100), 0); }), "pwm 100");
}

// No manual PWM was sent before, so 100 is a new value and the -1 comes from the readout alone.
// The refusal still ends automatic control and drops the target.
TEST_F(CcdCoolerOnSensor, StrictManualPwmIsRefusedWhileAFrameIsRead) {
  zv::CcdCooler cooler(cam(), zv::ccd::kGinkgoCooler, "GINKGO");
  cam().flagtempauto = 1;
  cam().isReadoutData = 1;
  EXPECT_EQ(on_wire([&] { EXPECT_EQ(cooler.set_manual_pwm(handle(), 100), -1); }), "-");
  EXPECT_EQ(cam().flagtempauto, 0);
  EXPECT_EQ(cam().targetTEMP, zv::kCcdNoTarget);
}

// lasttargettemp is what the firmware cooler compares a new target with, so clearing it makes the
// same target go out again. The two PWMs differ, 50 and 60, so the second call is not taken for an
// unchanged one.
TEST_F(CcdCoolerOnSensor, OnlyTheForgettingSetterClearsTheFirmwareTarget) {
  cam().lasttargettemp = -10;
  zv::CcdCooler(cam(), zv::ccd::kOsierCooler, "OSIER").set_manual_pwm(handle(), 50);
  EXPECT_EQ(cam().lasttargettemp, -10);
  zv::CcdCooler(cam(), zv::ccd::kLarchCooler, "LARCH").set_manual_pwm(handle(), 60);
  EXPECT_EQ(cam().lasttargettemp, zv::kCcdNoTarget);
}

TEST_F(CcdCoolerOnSensor, StepsDuringAReadoutKeepOffTheBus) {
  struct Case {
    const char* name;
    zv::CcdCoolerBodies bodies;
    // The step leaves flagtempread and flagpwmupdate as they are while a frame is read; otherwise
    // the phases move on although nothing is sent.
    bool phases_frozen;
    bool forgets_manual_pwm;
    bool logs_target_during_readout;
    // The step stores the PWM it has just sent in lastPWM, in place of the no-manual mark.
    bool keeps_output;
    // The step writes its PWM line to the log under the class's own name.
    bool logs_own_step;
  };
  const Case cases[] = {
      {"OSIER", zv::ccd::kOsierCooler, false, true, false, false, false},
      {"GINKGO", zv::ccd::kGinkgoCooler, true, true, false, false, false},
      {"HAZELL", zv::ccd::kHazellCooler, true, false, false, true, true},
      {"JUNIPER", zv::ccd::kJuniperCooler, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam().flagtempread = cam().flagpwmupdate = 1;
    cam().lastPWM = 77;
    // A zero reading counts as far too warm and the zeroed error terms carry nothing over from the
    // case before, so the regulation after the readout gives 255 for every body.
    cam().currentPWM = cam().currentMV = cam().piderr1 = cam().piderr2 = 0;
    zv::CcdCooler cooler(cam(), c.bodies, c.name);
    zv::test::LogCapture log;
    cam().isReadoutData = 1;
    // The count must be odd to tell the bodies apart: running phases take flagtempread from 1 to
    // 0, 1 and 0 again, while four steps would bring it back to 1. flagpwmupdate ends at 1 in both
    // cases.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(on_wire([&] { EXPECT_EQ(cooler.auto_temp_control(handle(), -5.0), 0); }), "-");
    EXPECT_EQ(cam().flagtempread, c.phases_frozen ? 1 : 0);
    EXPECT_EQ(cam().flagpwmupdate, 1);
    EXPECT_EQ(cam().flagtempauto, 1);
    EXPECT_EQ(cam().targetTEMP, -5.0);
    EXPECT_EQ(cam().lastPWM, c.forgets_manual_pwm ? zv::kCcdNoManualPwm : 77);
    EXPECT_EQ(log.contains("Target Cam Temperatue:-5.0"), c.logs_target_during_readout);

    cam().isReadoutData = 0;
    // Both flags at 1 select the regulating phase, so the very next step sends a PWM instead of
    // reading or resting.
    cam().flagtempread = cam().flagpwmupdate = 1;
    EXPECT_EQ(on_wire([&] { cooler.auto_temp_control(handle(), -5.0); }), "pwm 255");
    EXPECT_EQ(cam().lastPWM, c.keeps_output ? 255 : c.forgets_manual_pwm ? zv::kCcdNoManualPwm : 77);
    const std::string own_line = std::string("ZORVEX|") + c.name + "|AutoTempControl|Current Cam PWM:";
    EXPECT_EQ(log.contains(own_line), c.logs_own_step);
  }
}

// The log shows the same four-step cycle as the regulating coolers, with the PWM line where they
// would send and the temperature line where they would read.
TEST_F(CcdCoolerOnSensor, LogOnlyStepAdvancesItsPhasesWithoutTouchingTheCamera) {
  zv::CcdCooler cooler(cam(), zv::ccd::kBalsaProCooler, "BALSAPRO");
  cam().currentTEMP = 12.5;
  cam().currentPWM = 40;
  zv::test::LogCapture log;
  std::vector<std::string> logged;
  for (int i = 0; i < 5; ++i) {
    // Cleared before each step, so an entry reflects that step's lines only.
    log.clear();
    EXPECT_EQ(on_wire([&] { EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0); }), "-");
    logged.push_back(log.contains("Current Cam PWM:40.0")          ? "pwm"
                     : log.contains("Current Cam Temperatue:12.5") ? "temperature"
                                                                    : "-");
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"pwm", "temperature", "-", "temperature", "pwm"}));
  EXPECT_EQ(cam().flagtempauto, 1);
  EXPECT_EQ(cam().lastPWM, zv::kCcdNoManualPwm);
  // The whole trace is empty, which rules out status reads as well as messages.
  EXPECT_EQ(attached.device->trace().size(), 0u);
}

TEST_F(CcdCoolerOnSensor, HumiditySettingTakesTheStatusBlocksHumidityOnTheReadPhase) {
  // The read has to be long enough to include bytes 12 and 13, where the humidity is placed below.
  cam().intreadlen = 64;
  attached.device->on_interrupt_in(kStatusIn, [](size_t) {
    std::vector<uint8_t> block(64, 0);
    // High byte first: 0x12 and 0x34 are expected back as 0x1234.
    block[12] = 0x12;
    block[13] = 0x34;
    return block;
  });
  for (const bool humidity : {false, true}) {
    cam().camhumidity = 0;
    // The step moves the phase on, so the second pass would not read unless this were set again.
    cam().flagtempread = 0;  // the next step reads
    cam().ControlCamTemp(handle(), 255, {.read_humidity = humidity});
    EXPECT_EQ(cam().camhumidity, humidity ? 0x1234 : 0);
  }
}

TEST_F(CcdCoolerOnSensor, TemperatureReadsFollowTheModelsBody) {
  struct Case {
    const char* name;
    zv::CcdCoolerBodies bodies;
    bool readout;
    bool reads;
    // Checked as a lower bound only: a body marked false is not required to return any sooner.
    bool settles;  // 50 ms after
  };
  const Case cases[] = {
      {"OSIER", zv::ccd::kOsierCooler, false, true, true},
      {"HAZELPRO", zv::ccd::kHazelProCooler, false, true, false},
      {"HAZELL", zv::ccd::kHazellCooler, false, true, false},
      {"HAZELL during a readout", zv::ccd::kHazellCooler, true, false, false},
      {"GINKGO during a readout", zv::ccd::kGinkgoCooler, true, false, false},
      {"HAZEL during a readout", zv::ccd::kHazelCooler, true, true, false},
      {"BALSAPRO", zv::ccd::kBalsaProCooler, false, false, true},
      {"HOLLYT", zv::ccd::kHollytCooler, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::CcdCooler cooler(cam(), c.bodies, "CAM");
    // Under automatic control temperature() hands back the step's last reading without touching
    // the bus, so automatic control must be off for the body's own read to show.
    cam().flagtempauto = 0;
    // No real reading can give this value: 40 degrees below the 20 C ambient is -20 C. An answer
    // of -33 therefore proves the stored temperature was returned.
    cam().currentTEMP = -33.0;
    cam().isReadoutData = c.readout ? 1 : 0;
    const size_t reads = status_reads();
    const int64_t start = zv::platform::now_us();
    const double t = cooler.temperature(handle());
    EXPECT_EQ(status_reads() - reads, c.reads ? 1u : 0u);
    EXPECT_NEAR(t, c.reads ? 20.0 : -33.0, 0.2);  // the ambient, or the last reading
    if (c.settles) {
      EXPECT_GE(zv::platform::now_us() - start, 50'000);
    }
  }
  cam().isReadoutData = 0;

  // A read that fails is no reading.
  zv::CcdCooler cooler(cam(), zv::ccd::kHazelProCooler, "HAZELPRO");
  cam().currentTEMP = 7.0;
  fail_next_status_read();
  EXPECT_EQ(cooler.temperature(handle()), 7.0);
  zv::CcdCooler whole(cam(), zv::ccd::kHollytCooler, "HOLLYT");
  fail_next_status_read();
  EXPECT_EQ(whole.temperature(handle()), 7.0);
  // A reading is kept in whole millivolts, the temperature taken from them.
  whole.temperature(handle());
  EXPECT_EQ(cam().currentMV, std::trunc(cam().currentMV));
  EXPECT_DOUBLE_EQ(cam().currentTEMP, ZORCAM::millivoltToCelsius(cam().currentMV));
}

// With automatic control off, pwm() normally answers lastPWM, here 90. A body that freezes during
// a readout answers currentPWM, here 40, until the readout mark is cleared.
TEST_F(CcdCoolerOnSensor, PwmReadStaysPutDuringAReadoutWhereTheBodySaysSo) {
  for (const auto& [bodies, frozen] : {std::pair{zv::ccd::kHazellCooler, true}, std::pair{zv::ccd::kOsierCooler, false}}) {
    zv::CcdCooler cooler(cam(), bodies, "CAM");
    cam().flagtempauto = 0;
    cam().currentPWM = 40;
    cam().lastPWM = 90;
    cam().isReadoutData = 1;
    EXPECT_EQ(cooler.pwm(), frozen ? 40 : 90);
    cam().isReadoutData = 0;
    EXPECT_EQ(cooler.pwm(), 90);
  }
}

// Three threads share one camera: this one steps the cooler, one polls temperature and PWM, and
// one keeps flipping the readout mark. The test asks for plausible readings throughout and for the
// mode of the last call to stand at the end.
TEST_F(CcdCoolerOnSensor, StepsOnOneThreadWhileAnotherPollsAndAFrameReadComesAndGoes) {
  zv::CcdCooler cooler(cam(), zv::ccd::kHazellCooler, "HAZELL");
  std::atomic<bool> done{false};
  std::atomic<int> odd_readings{0};
  std::thread poller([&] {
    while (!done) {
      const double t = cooler.temperature(handle());
      // The sensor can only be between -20 and 20 C, so this range leaves a margin. Written as a
      // negation, the test also counts a NaN as odd.
      if (!(t > -30 && t < 30)) ++odd_readings;
      cooler.pwm();
    }
  });
  std::thread frames([&] {
    while (!done) {
      cam().isReadoutData = cam().isReadoutData == 0 ? 1 : 0;
      Sleep(20);
    }
    cam().isReadoutData = 0;
  });
  for (int i = 0; i < 60; ++i) {
    cooler.auto_temp_control(handle(), 0.0);
    // A manual PWM halfway switches automatic control off; the 29 steps after it must switch it on
    // again, which the final flagtempauto check confirms.
    if (i == 30) cooler.set_manual_pwm(handle(), 10);
  }
  // Both threads loop until this is set, so it has to come before the joins or they would never
  // return.
  done = true;
  poller.join();
  frames.join();
  EXPECT_EQ(odd_readings, 0);
  EXPECT_EQ(cam().flagtempauto, 1);
}

// ---- the firmware regulates ----

class CcdFirmwareCoolerOnSensor : public CcdCoolerOnSensor {
 protected:
  // Runs after the base constructor and replaces its no-manual mark, so the firmware coolers start
  // from a last PWM of 0.
  CcdFirmwareCoolerOnSensor() { cam().lastPWM = 0; }
  size_t targets_sent() const { return sent(MessageKind::CoolerTarget).size(); }
};

TEST_F(CcdFirmwareCoolerOnSensor, ATargetIsSentOnceAndAgainAfterAManualPwmOnlyWhereItIsForgotten) {
  // The second value is the number of targets sent after the third step: 2 where the manual PWM
  // cleared the stored target, 1 where it was kept and -10 still counts as already sent.
  for (const auto& [variant, third] : {std::pair{zv::FirmwareCoolerVariant::ForgetsTarget, 2u},
                                       std::pair{zv::FirmwareCoolerVariant::ReadsStatus, 1u}}) {
    SCOPED_TRACE(static_cast<int>(variant));
    // Both variants use the same camera and its message list keeps growing, so the counts are
    // taken relative to this one. The stored target is cleared for the same reason, or the second
    // variant would find -10 already sent.
    const size_t before = targets_sent();
    cam().lasttargettemp = zv::kCcdNoTarget;
    zv::CcdFirmwareCooler cooler(cam(), variant, "CAM");
    EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
    EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
    EXPECT_EQ(targets_sent() - before, 1u);
    EXPECT_EQ(sent(MessageKind::CoolerTarget).back().values.at(0), zv::firmware_target_code(-10.0));
    EXPECT_EQ(cooler.set_manual_pwm(handle(), 100), 0);
    EXPECT_EQ(cam().flagtempauto, 0);
    EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
    EXPECT_EQ(targets_sent() - before, third);
  }
}

TEST_F(CcdFirmwareCoolerOnSensor, TheCameraHoldsTheTargetItWasSent) {
  zv::CcdFirmwareCooler cooler(cam(), zv::FirmwareCoolerVariant::ForgetsTarget, "PLUM");
  EXPECT_EQ(cooler.auto_temp_control(handle(), 0.0), 0);
  EXPECT_TRUE(zv::test::wait_until([&] { return std::abs(cooler.temperature(handle())) < 0.3; }));
  // About half power holds 20 degrees below ambient; the status byte counts down from 127 (off).
  EXPECT_NEAR(cooler.pwm(), 128, 25);
}

// During a readout both calls succeed and switch the mode, but nothing goes over the bus. The
// target asked for then must not be stored as sent, or the first step after the readout would skip
// it and the single target expected below would be missing.
TEST_F(CcdFirmwareCoolerOnSensor, ReadsStatusVariantLeavesAReadoutAloneAndReadsOnEveryCallOtherwise) {
  zv::CcdFirmwareCooler cooler(cam(), zv::FirmwareCoolerVariant::ReadsStatus, "IOLITEA");
  cam().isReadoutData = 1;
  EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
  EXPECT_EQ(cam().flagtempauto, 1);
  EXPECT_EQ(cooler.set_manual_pwm(handle(), 80), 0);
  EXPECT_EQ(cam().flagtempauto, 0);
  EXPECT_EQ(attached.device->trace().size(), 0u);

  cam().isReadoutData = 0;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
    EXPECT_EQ(status_reads(), static_cast<size_t>(i));
  }
  EXPECT_EQ(targets_sent(), 1u);
  EXPECT_EQ(cam().lastPWM, cam().currentPWM);  // the status PWM byte
  // A reading of the sensor, which has left ambient (20) for the target by as much as the
  // machine's pace allowed.
  const double now = cooler.temperature(handle());
  EXPECT_LE(now, 20.5);
  EXPECT_GE(now, -10.5);
}

// The target is remembered only after a successful send. The failed attempt never reaches the
// model's list, so the retry is the one message counted.
TEST_F(CcdFirmwareCoolerOnSensor, ATargetTheCameraDidNotTakeIsSentAgain) {
  zv::CcdFirmwareCooler cooler(cam(), zv::FirmwareCoolerVariant::ForgetsTarget, "PLUM");
  attached.device->add_fault(zv::sim::PipeFault{.endpoint = kCommandOut});
  EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), -1);
  EXPECT_EQ(cooler.auto_temp_control(handle(), -10.0), 0);
  EXPECT_EQ(targets_sent(), 1u);
}

// The expected values follow 255 - 2 * status: a status of 100 gives 55. At 127 the formula would
// leave 1, but the default low end reports 0, and 128 would go negative and is held at 0.
TEST(CcdFirmwareCoolerPwm, StatusByteIsReportedOnTheApplicationsScale) {
  EXPECT_EQ(zv::firmware_reported_pwm(0), 255);
  EXPECT_EQ(zv::firmware_reported_pwm(100), 55);
  EXPECT_EQ(zv::firmware_reported_pwm(127), 0);
  EXPECT_EQ(zv::firmware_reported_pwm(128), 0);
}

// The two low ends differ only from 127 upwards, where one reports 0 and the other 1; 126 gives 3
// in both. Below the scale the result is capped: -20 would give 295 and is reported as 255.
TEST(CcdFirmwareCoolerPwm, TheLowEndEitherReadsZeroAtRestOrIsClampedToOne) {
  constexpr auto kOne = zv::ReportedPwmLowEnd::ClampToOne;
  struct Case {
    double status;
    double at_rest_zero, clamped;
  };
  for (const Case& c : {Case{127, 0, 1}, Case{128, 0, 1}, Case{255, 0, 1}, Case{126, 3, 3},
                        Case{64, 127, 127}, Case{0, 255, 255}, Case{-20, 255, 255}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(zv::firmware_reported_pwm(c.status), c.at_rest_zero);
    EXPECT_EQ(zv::firmware_reported_pwm(c.status, kOne), c.clamped);
  }
}

TEST_F(CcdFirmwareCoolerOnSensor, AnEngineReportsWithItsLowEndUnderAutomaticControlOnly) {
  zv::CcdFirmwareCooler zero(cam(), zv::FirmwareCoolerVariant::ForgetsTarget, "PLUM");
  zv::CcdFirmwareCooler one(cam(), zv::FirmwareCoolerVariant::ForgetsTarget, "TERN",
                            zv::ReportedPwmLowEnd::ClampToOne);
  cam().flagtempauto = 1;
  // 127 is the status at which the two low ends part, so the same shared camera state reads as 0
  // through one cooler and as 1 through the other.
  cam().currentPWM = 127;
  EXPECT_EQ(zero.pwm(), 0);
  EXPECT_EQ(one.pwm(), 1);
  cam().flagtempauto = 0;
  cam().lastPWM = 0;
  EXPECT_EQ(one.pwm(), 0);  // manual: the last PWM sent, whatever the low end
}

}  // namespace
