// Starting an exposure with what changed since the last one, timing it and ending it.
#include <cmath>
#include <limits>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

using Calls = std::vector<std::string>;

// The tail of a start at bin 1 over the full 640 by 480 frame. It is sent even when no setting
// changed, so a start that repeats the last one makes exactly these calls.
const Calls kStartOnly = {"SetZORVEXBinMode(7,1,1)", "SetZORVEXResolution(7,0,0,640,480)", "ExpZORVEXSingleFrame(7)"};

Calls plus(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

TEST_F(X2Test, FirstExposureSendsTimeTrafficAndSpeedThenOnlyWhatChanged) {
  // The fake library reports a control as present by answering 0. Without this line no speed would
  // be sent, as in the bias test below.
  api.script.available[CONTROL_SPEED] = 0;
  X2Camera& driver = linked_driver();
  ASSERT_EQ(driver.CCStartExposure(0, 0, 2.5, true, 1, 0, 0), 0);
  // The driver takes seconds and the library microseconds, so 2.5 becomes 2500000.
  EXPECT_EQ(api.calls(), plus({set_param(7, CONTROL_EXPOSETIME, 2500000), set_param(7, CONTROL_SPEED, 0),
                               set_param(7, CONTROL_USBTRAFFIC, 1)},
                              kStartOnly));

  api.clear_calls();
  ASSERT_EQ(driver.CCStartExposure(0, 0, 2.5, true, 1, 0, 0), 0);
  EXPECT_EQ(api.calls(), kStartOnly);

  api.clear_calls();  // the host chooses "Faster Download" for the next one
  // The last argument is the index of the chosen extended value. It moves the speed from 0 to 1
  // while time and traffic stay as sent, so one parameter goes out.
  ASSERT_EQ(driver.CCStartExposureAdditionalArgInterface(0, 0, 2.5, true, 1, 0, 0, 1), 0);
  EXPECT_EQ(api.calls(), plus({set_param(7, CONTROL_SPEED, 1)}, kStartOnly));
}

TEST_F(X2Test, ABiasAfterEveryLinkSendsItsTime) {
  X2Camera& driver = linked_driver();
  // Zero is a valid time and has to be sent. A remembered time that simply began at 0 would look
  // unchanged here and the camera would never get it.
  ASSERT_EQ(driver.CCStartExposure(0, 0, 0.0, true, 3, 0, 0), 0);
  EXPECT_EQ(api.calls_of({"SetZORVEXParam"}),
            (Calls{set_param(7, CONTROL_EXPOSETIME, 0), set_param(7, CONTROL_USBTRAFFIC, 1)}));

  driver.CCDisconnect(false);
  // A new link must forget what was sent over the old one, so the same zero time is expected
  // again.
  ASSERT_EQ(link(driver), 0);
  api.clear_calls();
  ASSERT_EQ(driver.CCStartExposure(0, 0, 0.0, true, 3, 0, 0), 0);
  EXPECT_EQ(api.calls_of({"SetZORVEXParam"}),
            (Calls{set_param(7, CONTROL_EXPOSETIME, 0), set_param(7, CONTROL_USBTRAFFIC, 1)}));
}

TEST_F(X2Test, StartIsRefusedForNoTimeAndWhenNotLinked) {
  X2Camera& driver = linked_driver();
  // NaN compares false with everything, so a plain check for less than zero would let it through.
  for (double seconds : {std::nan(""), -0.5, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(driver.CCStartExposure(0, 0, seconds, true, 1, 0, 0), 206) << seconds;
  EXPECT_EQ(api.calls(), Calls{});

  driver.CCDisconnect(false);
  api.clear_calls();
  EXPECT_EQ(driver.CCStartExposure(0, 0, 1.0, true, 1, 0, 0), 215);
  EXPECT_EQ(api.calls(), Calls{});
}

TEST_F(X2Test, OnlyAnErrorFromTheLibraryRefusesTheStart) {
  X2Camera& driver = linked_driver();
  // The start is accepted for these three answers alike, so success can't be tested as "equals 0".
  for (uint32_t answer : {0u, ZORVEX_READ_DIRECTLY, 1u}) {
    api.script.exposure_result = answer;
    EXPECT_EQ(driver.CCStartExposure(0, 0, 1.0, true, 1, 0, 0), 0) << answer;
  }
  api.script.exposure_result = ZORVEX_ERROR;
  EXPECT_EQ(driver.CCStartExposure(0, 0, 1.0, true, 1, 0, 0), 206);
}

TEST_F(X2Test, ExposureCompletesStrictlyAfterItsTime) {
  X2Camera& driver = linked_driver();
  ASSERT_EQ(driver.CCStartExposure(0, 0, 5.0, true, 1, 0, 0), 0);
  const LONGLONG start = counter;
  struct Point {
    LONGLONG after_us;
    bool complete;
  };
  for (const Point& p : {Point{0, false}, Point{4999999, false}, Point{5000000, false}, Point{5000001, true}}) {
    counter = start + p.after_us;
    // Seeded with the opposite of the expected answer, so a call that leaves the flag untouched
    // fails.
    bool complete = !p.complete;
    unsigned status = 0;
    EXPECT_EQ(driver.CCIsExposureComplete(0, 0, complete, status), 0);
    EXPECT_EQ(complete, p.complete) << p.after_us << " us";
  }
}

TEST_F(X2Test, AnAbortCancelsANormalEndDoesNothing) {
  X2Camera& driver = linked_driver();
  EXPECT_EQ(driver.CCEndExposure(0, 0, false, false), 0);
  EXPECT_EQ(api.calls(), Calls{});
  EXPECT_EQ(driver.CCEndExposure(0, 0, true, false), 0);
  // The record was not cleared after the normal end, so this single entry also shows that the
  // normal end added nothing.
  EXPECT_EQ(api.calls(), Calls{"CancelZORVEXExposingAndReadout(7)"});

  driver.CCDisconnect(false);
  bool complete = false;
  unsigned status = 0;
  EXPECT_EQ(driver.CCEndExposure(0, 0, true, false), 215);
  EXPECT_EQ(driver.CCIsExposureComplete(0, 0, complete, status), 215);
  std::vector<uint8_t> host(16, 0);
  EXPECT_EQ(driver.CCReadoutImage(0, 0, 2, 2, 4, host.data()), 215);
}

TEST_F(X2Test, WithoutSubframeTheChosenBinsFullFrameIsAsked) {
  api.script.available[CAM_BIN2X2MODE] = 0;
  X2Camera& driver = linked_driver();
  int width = 0, height = 0, other = 0;
  // The start has no argument for the bin. It uses the one chosen here, and 640 by 480 at bin 2
  // gives the 320 by 240 frame expected below.
  driver.CCGetChipSize(0, 0, 2, 2, false, width, height, other);
  ASSERT_EQ(driver.CCStartExposure(0, 0, 1.0, true, 1, 0, 0), 0);
  EXPECT_EQ(api.calls_of({"SetZORVEXBinMode", "SetZORVEXResolution"}),
            (Calls{"SetZORVEXBinMode(7,2,2)", "SetZORVEXResolution(7,0,0,320,240)"}));
}

}  // namespace
}  // namespace zv::test
