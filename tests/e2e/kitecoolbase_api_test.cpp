// The cooled USB3 base through the exported API on the simulated USB3 camera: the cooler's
// start, regulation and polling, the filter wheel, and the cancels by phase of a DDR read.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "family/kitecoolbase_rig.h"
#include "platform/win32/win32.h"
#include "sdk/device_table.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::test::CooledCameraRig;
constexpr uint8_t kCoolerMode = 0xF4, kWheelOrder = 0xC1;

class KitecoolbaseApi : public zv::test::ClockTest {
 protected:
  void SetUp() override { set_scale(50); }
  // The simulated sensor cools fast enough for a test: seconds of library time.
  CooledCameraRig& rig(zv::sim::Usb3ModelProfile sim = {.thermal = {.time_constant_ms = 2000.0}}) {
    rig_.emplace(std::move(sim));
    handle_ = rig_->open_and_init();
    return *rig_;
  }
  // Whether the reader's abort has been signalled (and takes the signal).
  static bool abort_signalled() {
    zv::StreamPort& port = cydev[0].port;
    return WaitForSingleObject(port.ring().abortEvent, 0) == WAIT_OBJECT_0;
  }

  std::optional<CooledCameraRig> rig_;
  uint64_t handle_ = 0;
};

TEST_F(KitecoolbaseApi, StartsUnderManualControlWithTheCoolerOff) {
  CooledCameraRig& r = rig();
  EXPECT_EQ(r.sent(kCoolerMode), (std::vector<Bytes>{{0, 0}}));
  EXPECT_EQ(r.model->cooler().automatic(), false);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 0);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLER), -100) << "no target";
}

TEST_F(KitecoolbaseApi, RegulatesToTheTargetOnTheSimulatedSensor) {
  CooledCameraRig& r = rig();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_COOLER, -10.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLER), -10.0);
  // The firmware holds the sensor 0.7 degrees below the target it is sent.
  double t = 0;
  EXPECT_TRUE(zv::test::wait_until(
      [&] {
        t = GetZORVEXParam(handle_, CONTROL_COOLTEMP);
        return std::abs(t - -10.7) <= 0.15;
      }))
      << t;
  const double pwm = GetZORVEXParam(handle_, CONTROL_COOLPWM);
  EXPECT_GT(pwm, 150) << "holding 30 degrees below ambient takes most of the power";
  EXPECT_LT(pwm, 255);

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 0), ZORVEX_SUCCESS);
  EXPECT_TRUE(zv::test::wait_until([&] { return GetZORVEXParam(handle_, CONTROL_COOLTEMP) > 0; }))
      << "without power the sensor warms toward ambient";
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 0);
  EXPECT_EQ(r.model->cooler().automatic(), false);
}

TEST_F(KitecoolbaseApi, FilterWheelRoundTrips) {
  struct Case {
    const char* name;
    zv::sim::WheelSetup setup;
    char order;
    double slot_after;  // CONTROL_CFW as read back
    uint32_t plugged;
    double slots;  // CONTROL_CFWSLOTSNUM: 0 without a wheel
  };
  const Case cases[] = {
      {"move to 5 of 7", {.present = true, .slots = 7, .position = '1'}, '5', '5', ZORVEX_SUCCESS, 7},
      {"move to 2 of 5", {.present = true, .slots = 5, .position = '4'}, '2', '2', ZORVEX_SUCCESS, 5},
      // No wheel: the move goes nowhere and the answers are zero bytes.
      {"no wheel", {.present = false, .slots = 7, .position = '1'}, '3', 0, ZORVEX_ERROR, 0},
  };
  CooledCameraRig& r = rig();
  for (const Case& c : cases) {
    r.model->wheel().set_setup(c.setup);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_CFW, c.order), ZORVEX_SUCCESS) << c.name;
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_CFW), c.slot_after) << c.name;
    EXPECT_EQ(IsZORVEXCFWPlugged(handle_), c.plugged) << c.name;
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_CFWSLOTSNUM), c.slots) << c.name;
  }
}

TEST_F(KitecoolbaseApi, AFilterWheelOrderThatIsNotThereIsRefused) {
  CooledCameraRig& r = rig();
  EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, nullptr, 0), ZORVEX_ERROR);
  EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, nullptr, 1), ZORVEX_ERROR);
  EXPECT_TRUE(r.sent(kWheelOrder).empty());
  char status = 'x';
  ASSERT_EQ(GetZORVEXCFWStatus(handle_, &status), ZORVEX_SUCCESS);
  EXPECT_EQ(status, '1');
}

TEST_F(KitecoolbaseApi, CancelsAbortTheReaderOnceTheDdrTransferHasBegun) {
  struct Case {
    const char* name;
    uint8_t phase;  // singleframestatus when the cancel comes
    bool and_readout;
    bool aborted;
  };
  const Case cases[] = {
      {"waiting for the fill level", 2, false, false},
      {"transferring", 3, false, true},
      {"transferred", 4, false, true},
      {"waiting, and the readout too", 2, true, true},
  };
  CooledCameraRig& r = rig();
  for (const Case& c : cases) {
    abort_signalled();
    r.camera->flagquit = 0;
    r.camera->islive = 1;
    r.camera->singleframestatus = c.phase;
    const uint32_t ret = c.and_readout ? CancelZORVEXExposingAndReadout(handle_) : CancelZORVEXExposing(handle_);
    EXPECT_EQ(ret, ZORVEX_SUCCESS) << c.name;
    EXPECT_EQ(r.camera->flagquit, 1) << c.name;
    EXPECT_EQ(abort_signalled(), c.aborted) << c.name;
    EXPECT_EQ(r.camera->islive, c.and_readout ? 0 : 1) << c.name << ": only the readout cancel ends the live state";
  }
}

TEST_F(KitecoolbaseApi, ACancelWaitsForTheExposureThreadToSeeFlagquit) {
  CooledCameraRig& r = rig();
  std::atomic<bool> left_on_flagquit{false};
  r.camera->flagquit = 0;
  ASSERT_TRUE(r.camera->threads()[0].start("exposure", [cam = r.camera, &left_on_flagquit](const zv::StopToken&) {
    while (cam->flagquit.load() == 0) Sleep(5);
    left_on_flagquit = true;
  }));
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(r.camera->threads()[0].running());
  EXPECT_TRUE(left_on_flagquit);
}

// The application polls the cooler from its own thread while another sets it.
TEST_F(KitecoolbaseApi, PollingTheCoolerWhileAnotherThreadSetsIt) {
  CooledCameraRig& r = rig();
  std::atomic<bool> set_done{false};
  std::thread setter([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(ControlZORVEXTemp(handle_, i % 2 == 0 ? -10.0 : -20.0), ZORVEX_SUCCESS);
      EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_MANUALPWM, 2.0 * i), ZORVEX_SUCCESS);
    }
    set_done = true;
  });
  for (int polls = 0; !set_done; ++polls) {
    if (polls % 10 == 0) {
      const double t = GetZORVEXParam(handle_, CONTROL_COOLTEMP);
      EXPECT_TRUE(t > -60 && t < 60) << t;
    }
    const double pwm = GetZORVEXParam(handle_, CONTROL_COOLPWM);
    EXPECT_TRUE(pwm >= 0 && pwm <= 255) << pwm;
  }
  setter.join();
  EXPECT_EQ(r.model->cooler().manual_power(), 99);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), 198);
}

// A cancel from another thread while single frames are read from the stream: each read
// ends with a frame or an error, and the camera reads again once the cancels stop.
TEST_F(KitecoolbaseApi, CancelsWhileSingleFramesAreRead) {
  rig();
  zv::test::FrameBuffer buffer(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  // A cancel that lands while the start brings the reader up leaves it stopped: the start then
  // fails, as the frame read after it may.
  const auto single = [&](bool cancels) {
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    EXPECT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY || (cancels && begun == ZORVEX_ERROR))
        << begun;
    return GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data());
  };
  std::atomic<bool> reading{true};
  std::thread canceller([&] {
    for (int i = 0; reading; ++i)
      EXPECT_EQ(i % 2 == 0 ? CancelZORVEXExposing(handle_) : CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  });
  for (int i = 0; i < 10; ++i) {
    const uint32_t got = single(true);
    EXPECT_TRUE(got == ZORVEX_SUCCESS || got == ZORVEX_ERROR) << got;
  }
  reading = false;
  canceller.join();
  ASSERT_EQ(single(false), ZORVEX_SUCCESS);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 32u);
}

}  // namespace
