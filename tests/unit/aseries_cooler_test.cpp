// The A-series coolers on the wire: the host step of COREGYPSUM and POPLAR (regulate, read, rest,
// read) kept off the USB while a frame is read, their manual PWM, and the firmware coolers' target
// message (variant A forgets it on a manual PWM, variant B keeps it), against the generic
// first-generation simulated camera.
#include <gtest/gtest.h>

#include <string>

#include "cameras/ccd/zorabase.h"
#include "sim/sim_device.h"
#include "support/clock_fixture.h"
#include "unit/ccd_camera_rig.h"

namespace {

using zv::sim::MessageKind;
using zv::sim::TraceEntry;
using zv::test::CcdCameraRig;

constexpr int32_t kAseriesCoolerError = static_cast<int32_t>(ZORVEX_ERROR);

zv::sim::CcdModelProfile aseries_status() {
  zv::sim::CcdModelProfile p;
  p.status_length = 64;
  return p;
}

struct CoolerRig : CcdCameraRig {
  explicit CoolerRig(const char* name) : CcdCameraRig(name, aseries_status()) {}
  ZORABASE& a() { return dynamic_cast<ZORABASE&>(cam()); }
  // What one call put on the wire: status reads and cooler messages.
  struct Traffic {
    size_t reads = 0, pwms = 0, targets = 0;
    uint8_t last_pwm = 0;
  };
  template <class Call>
  Traffic during(Call call) {
    const size_t before_messages = model().messages().size();
    rig.device->trace().clear();
    call();
    Traffic t;
    for (const TraceEntry& e : rig.device->trace().entries())
      if (e.kind == TraceEntry::Kind::PipeIn && e.endpoint == 0x81) ++t.reads;
    const auto messages = model().messages();
    for (size_t i = before_messages; i < messages.size(); ++i) {
      if (messages[i].kind == MessageKind::CoolerPwm) {
        ++t.pwms;
        t.last_pwm = static_cast<uint8_t>(messages[i].values.at(0));
      }
      if (messages[i].kind == MessageKind::CoolerTarget) ++t.targets;
    }
    return t;
  }
};

class AseriesCooler : public zv::test::ClockTest {
 protected:
  void SetUp() override { set_scale(50); }
};

// Calls 1 and 5 regulate, 2 and 4 read the sensor and humidity, 3 rests; calls made while a frame
// is read do nothing and do not count.
TEST_F(AseriesCooler, HostStepCadenceSkipsTheReadout) {
  for (const char* name : {"COREGYPSUM", "POPLAR"}) {
    SCOPED_TRACE(name);
    CoolerRig rig(name);
    ZORABASE& c = rig.a();
    const auto step = [&] { return rig.during([&] { EXPECT_EQ(c.AutoTempControl(rig.handle(), -10), 0); }); };
    const CoolerRig::Traffic call1 = step();
    EXPECT_EQ(call1.pwms, 1u);
    EXPECT_EQ(call1.reads, 0u);
    EXPECT_EQ(step().reads, 1u);
    c.isReadoutData = 1;
    const CoolerRig::Traffic during_read = step();
    EXPECT_EQ(during_read.reads + during_read.pwms, 0u);
    EXPECT_EQ(c.flagtempauto, 1);
    c.isReadoutData = 0;
    const CoolerRig::Traffic call3 = step();
    EXPECT_EQ(call3.reads + call3.pwms, 0u);
    EXPECT_EQ(step().reads, 1u);
    const CoolerRig::Traffic call5 = step();
    EXPECT_EQ(call5.pwms, 1u);
    EXPECT_EQ(call5.reads, 0u);
    EXPECT_EQ(c.tempreadbusy, 0);
  }
}

// The manual PWM is refused while a frame is read; otherwise it saturates to 0..255 and is sent
// whether it changed or not.
TEST_F(AseriesCooler, HostManualPwmRefusedDuringAReadoutAndSaturated) {
  CoolerRig rig("COREGYPSUM");
  ZORABASE& c = rig.a();
  c.isReadoutData = 1;
  CoolerRig::Traffic t = rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 100), kAseriesCoolerError); });
  EXPECT_EQ(t.pwms, 0u);
  c.isReadoutData = 0;
  t = rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 300), 0); });
  ASSERT_EQ(t.pwms, 1u);
  EXPECT_EQ(t.last_pwm, 255);
  EXPECT_DOUBLE_EQ(c.GetChipCoolPWM(rig.handle()), 255.0);
  t = rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 255), 0); });
  EXPECT_EQ(t.pwms, 1u);
  t = rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), -5), 0); });
  EXPECT_EQ(t.last_pwm, 0);
}

// The firmware regulates: the target goes out once; variant A (PLUM) forgets it on a manual PWM,
// variant B (IOLITEA) keeps it.
TEST_F(AseriesCooler, FirmwareTargetAfterAManualPwm) {
  struct Case {
    const char* name;
    size_t third_targets;
  };
  for (const Case& k : {Case{"PLUM", 1}, Case{"IOLITEA", 0}}) {
    SCOPED_TRACE(k.name);
    CoolerRig rig(k.name);
    ZORABASE& c = rig.a();
    const auto target = [&] { return rig.during([&] { EXPECT_EQ(c.AutoTempControl(rig.handle(), -10), 0); }); };
    EXPECT_EQ(target().targets, 1u);
    EXPECT_EQ(target().targets, 0u);
    EXPECT_EQ(rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 100), 0); }).pwms, 1u);
    EXPECT_EQ(target().targets, k.third_targets);
  }
}

TEST_F(AseriesCooler, FirmwarePwmSaturatesAndAnUnchangedOneSendsNothing) {
  CoolerRig rig("PLUM");
  ZORABASE& c = rig.a();
  CoolerRig::Traffic t = rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 300), 0); });
  ASSERT_EQ(t.pwms, 1u);
  EXPECT_EQ(t.last_pwm, 255);
  EXPECT_EQ(rig.during([&] { EXPECT_EQ(c.SetChipCoolPWM(rig.handle(), 255), 0); }).pwms, 0u);
}

// Variant B ignores cooler requests while a frame is read; variant A sends them regardless.
TEST_F(AseriesCooler, FirmwareVariantsDuringAReadout) {
  for (const char* name : {"PLUM", "IOLITEA"}) {
    SCOPED_TRACE(name);
    CoolerRig rig(name);
    ZORABASE& c = rig.a();
    c.isReadoutData = 1;
    const CoolerRig::Traffic t = rig.during([&] { EXPECT_EQ(c.AutoTempControl(rig.handle(), -10), 0); });
    EXPECT_EQ(t.targets, std::string(name) == "PLUM" ? 1u : 0u);
  }
}

}  // namespace
