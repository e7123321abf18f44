// The control dispatch through SetZORVEXParam and GetZORVEXParam: each id reaches its operation
// with the value as the camera takes it, capability and unassigned ids are refused, and values
// the application gives as doubles are truncated without undefined conversions.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "sdk/device_table.h"
#include "platform/com/com.h"
#include "support/api_rig.h"
#include "support/fake_virtual_cam.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::ApiRig;
using zv::test::FakeVirtualCamClass;
using zv::test::RecordingCamera;
using Calls = std::vector<std::string>;

constexpr double kNoValue = 4294967295.0;

using ApiParams = zv::test::OpenCameraTest;

// Which operation each served id reaches, and the result passed back.
TEST_F(ApiParams, EachControlReachesItsOperation) {
  struct Case {
    CONTROL_ID id;
    double value;
    Calls set;        // empty: not served by SetZORVEXParam
    std::string get;  // empty: not served by GetZORVEXParam
  };
  const Case cases[] = {
      {CONTROL_WBRED, 1.5, {"SetChipWBRed 1.5"}, "GetChipWBRed"},
      {CONTROL_WBBLUE, 2.5, {"SetChipWBBlue 2.5"}, "GetChipWBBlue"},
      {CONTROL_WBGREEN, 3.5, {"SetChipWBGreen 3.5"}, "GetChipWBGreen"},
      {CONTROL_GAIN, 120.0, {"SetChipGain 120"}, "GetChipGain"},
      {CONTROL_OFFSET, 30.0, {"SetChipOffset 30"}, "GetChipOffset"},
      {CONTROL_EXPOSETIME, 2500.0, {"SetRemainingTimesLength 2500", "SetChipExposeTime 2500"}, "GetChipExposeTime"},
      {CONTROL_SPEED, 1.9, {"SetChipSpeed 1"}, "GetChipSpeed"},
      {CONTROL_BITSMODE, 16.0, {"SetChipBitsMode 16"}, "GetChipBitsMode"},
      {CONTROL_USBTRAFFIC, 40.0, {"SetChipUSBTraffic 40"}, "GetChipUSBTraffic"},
      {CONTROL_ROWNOISE, 1.0, {"DeChipRowNoise 1"}, ""},
      {CONTROL_COOLTEMP, 0.0, {}, "GetChipCoolTemp"},
      {CONTROL_COOLPWM, 0.0, {}, "GetChipCoolPWM"},
      {CONTROL_MANUALPWM, 128.0, {"SetChipCoolPWM 128"}, ""},
      {CONTROL_CFW, 49.0, {"SendOrder2CFW 49 1"}, "GetCFWStatus"},
      {CONTROL_COOLER, -10.0, {"AutoTempControl -10"}, "GetChipTargetTemp"},
      {CONTROL_CHIPTEMP, 0.0, {}, "GetChipCoolTemp"},
      {CONTROL_CFWSLOTSNUM, 0.0, {}, "GetCFWSlotsNum"},
      {CONTROL_DDR, 1.0, {"SetDDR 1"}, "GetDDR"},
      {CONTROL_GUIDEMODE, 1.0, {"SetGuideModeOnOff 1"}, ""},
      {CONTROL_HUMIDITY, 0.0, {}, "GetChipHumidity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (!c.set.empty()) {
      const std::string op = c.set.back().substr(0, c.set.back().find(' '));
      camera().set_result(op, 5);
      EXPECT_EQ(CallsOf([&] { EXPECT_EQ(SetZORVEXParam(handle_, c.id, c.value), 5u); }), c.set);
      camera().set_result(op, 0);
    }
    if (!c.get.empty()) {
      camera().set_result(c.get, 42);
      const double want = c.id == CONTROL_CFW ? kNoValue : 42.0;  // a wheel whose status read fails
      EXPECT_EQ(CallsOf([&] { EXPECT_EQ(GetZORVEXParam(handle_, c.id), want); }), Calls{c.get});
      camera().set_result(c.get, 0);
    }
  }
  camera().cfw_status = '0';
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_CFW), 48.0);
}

// Every id outside the served ones is refused without reaching the camera.
TEST_F(ApiParams, CapabilityAndUnassignedIdsAreRefused) {
  const std::set<int> settable = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17, 18,
                                  36, 37, 38, 39, 40, 41, 42, 43, 48, 49, 50};
  const std::set<int> gettable = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 17, 18, 32,
                                  36, 41, 42, 43, 44, 48, 49, 50, 51, 52, 55, 56, 62};
  for (int n = -2; n <= 70; ++n) {
    const auto id = static_cast<CONTROL_ID>(n);
    if (settable.count(n) == 0) {
      EXPECT_EQ(CallsOf([&] { EXPECT_EQ(SetZORVEXParam(handle_, id, 1.0), ZORVEX_ERROR) << n; }), Calls{}) << n;
    }
    if (gettable.count(n) == 0) {
      EXPECT_EQ(CallsOf([&] { EXPECT_EQ(GetZORVEXParam(handle_, id), kNoValue) << n; }), Calls{}) << n;
    }
  }
  EXPECT_EQ(SetZORVEXParam(handle_, static_cast<CONTROL_ID>(INT32_MIN), 1.0), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXParam(handle_, static_cast<CONTROL_ID>(INT32_MAX)), kNoValue);
}

// The operations of the base camera: the value comes back through the getter or the member.
TEST_F(ApiParams, BaseCameraSettingsRoundTrip) {
  const CONTROL_ID round_trip[] = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA};
  for (const CONTROL_ID id : round_trip) {
    EXPECT_EQ(SetZORVEXParam(handle_, id, 12.5), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXParam(handle_, id), 12.5);
  }
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GPS, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GPS), 1.0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().isignoreoverscan, 1);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 2.0), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().isignoreoverscan, 0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_AUTOWB, 1.0), ZORVEX_ERROR);  // monochrome
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_LPMODE, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_LPMODE), 1.0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VIEWMODE, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_VIEWMODE), 1.0);
  camera().ddrbuffercap = 0xFFFFFFF0u;
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_DDRBUFFERCAP), 4294967280.0);
}

// Values no integer holds reach the camera saturated, never as an undefined conversion.
TEST_F(ApiParams, TruncationSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CONTROL_ID id;
    double value;
    std::string call;
  };
  const Case cases[] = {
      {CONTROL_SPEED, nan, "SetChipSpeed 0"},
      {CONTROL_SPEED, 1e300, "SetChipSpeed 4294967295"},
      {CONTROL_SPEED, -inf, "SetChipSpeed 0"},
      {CONTROL_SPEED, -1.0, "SetChipSpeed 4294967295"},
      {CONTROL_SPEED, -0.9, "SetChipSpeed 0"},
      {CONTROL_USBTRAFFIC, inf, "SetChipUSBTraffic 4294967295"},
      {CONTROL_ROWNOISE, nan, "DeChipRowNoise 0"},
      {CONTROL_CFW, nan, "SendOrder2CFW 0 1"},
      {CONTROL_CFW, 1e300, "SendOrder2CFW 255 1"},
      {CONTROL_CFW, 305.0, "SendOrder2CFW 49 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(CallsOf([&] { SetZORVEXParam(handle_, c.id, c.value); }), Calls{c.call});
  }
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, nan), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().isignoreoverscan, 0);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GPS, -inf), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GPS), 0.0);
}

// Only a value whose integer part is 1 switches the header on: no byte of a wider one does.
TEST_F(ApiParams, GpsHeaderOnlyForOne) {
  const std::pair<double, double> cases[] = {{1.0, 1.0}, {1.9, 1.0}, {257.0, 0.0}, {-255.0, 0.0},
                                             {4294967297.0, 0.0}, {0.9, 0.0}, {2.0, 0.0}};
  for (const auto& [value, gpson] : cases) {
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GPS, value), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GPS), gpson) << value;
  }
}

TEST_F(ApiParams, RangesComeFromTheCameraEveryTime) {
  double min = -1, max = -1, step = -1;
  EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, CONTROL_GAIN, &min, &max, &step), ZORVEX_SUCCESS);
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 400.0);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, CAM_SHUTTER, &min, &max, &step), ZORVEX_ERROR);
  // Null outputs are never written through.
  EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, CONTROL_GAIN, nullptr, &max, nullptr), ZORVEX_SUCCESS);
  EXPECT_EQ(max, 400.0);
}

TEST(ApiParamsAmpGlow, SwitchesTheFpgaRegisterOnlyOnItsProduct) {
  // 0x4201: the switch is FPGA register 36 as well (value 0 for 1.0, 1 for 2.0).
  ApiRig rig;
  rig.add(0, "TESTCAM-AMP", zv::test::full_profile(), 0x4201);
  const uint64_t handle = OpenZORVEX("TESTCAM-AMP");
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(cydev[0].pid, 0x4201);
  auto& trace = rig.device(0).trace();
  zv::test::LogCapture log;
  EXPECT_EQ(SetZORVEXParam(handle, CONTROL_AMPV, 2.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle, CONTROL_AMPV), 2.0);
  EXPECT_TRUE(log.contains("CONTROL_AMPV 2.0"));
  auto writes = trace.controls(0xB9);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].setup.value, 1);
  EXPECT_EQ(writes[0].setup.index, 36);
  EXPECT_EQ(writes[0].setup.length, 0);
  EXPECT_EQ(trace.controls(0xF1).size(), 1u);  // the camera's own switch

  EXPECT_EQ(SetZORVEXParam(handle, CONTROL_AMPV, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXParam(handle, CONTROL_AMPV, 3.0), ZORVEX_SUCCESS);
  writes = trace.controls(0xB9);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].setup.value, 0);

  // Another product writes no register.
  cydev[0].pid = 0xC179;
  EXPECT_EQ(SetZORVEXParam(handle, CONTROL_AMPV, 2.0), ZORVEX_SUCCESS);
  EXPECT_EQ(trace.controls(0xB9).size(), 2u);
}

// The webcam component comes from the COM stand-in, created by the library's own wiring.
TEST_F(ApiParams, VirtualCamIsSetUpOncePerOpeningOnTheVendorKitOnly) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  zv::test::FakeVirtualCamClass webcam;
  // Each set-up names the component (slot 21, SetDeviceName).
  const auto inits = [] {
    const auto calls = zv::test::FakeVirtualCamClass::calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("21 "); });
  };

  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VCAM, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VCAM, 0.0), ZORVEX_SUCCESS);
  EXPECT_EQ(inits(), 1);
  EXPECT_EQ(cydev[0].vcamOn, 1);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_VCAM), 0.0);
  ASSERT_EQ(OpenZORVEX("TESTCAM-OPEN"), handle_);  // a new opening sets it up again
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VCAM, 1.0), ZORVEX_SUCCESS);
  EXPECT_EQ(inits(), 2);

  camera().usbtype = ZORVEX_USBTYPE_WINUSB;
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VCAM, 1.0), ZORVEX_ERROR);
  EXPECT_EQ(inits(), 2);
  EXPECT_EQ(VirualCamRelease(handle_), 0);
  CoUninitialize();
}

TEST_F(ApiParams, FailedVirtualCamSetUpIsLoggedAndTheSwitchStillSet) {
  zv::test::LogCapture log;
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_VCAM, 1.0), ZORVEX_SUCCESS);
  EXPECT_TRUE(log.contains("VirutalCam init failed!"));
  EXPECT_EQ(cydev[0].vcamOn, 0);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_VCAM), 1.0);
}

}  // namespace
