// The golden request trace of the test-only cooled model on the simulated USB3 camera (format and
// re-recording: tests/support/golden_trace.h).
#include <gtest/gtest.h>

#include <vector>

#include "family/kitecoolbase_rig.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

// Drives one cooled camera through the exported API, from opening to closing, and compares the
// requests its simulated device recorded with a stored trace. The order of calls is part of what
// is compared, so adding, dropping or moving one can change the trace. The checks along the way
// confirm the answers the application gets.
TEST(KitecoolbaseGolden, OpenInitExposureGainRoiBinsFrameCoolerWheelGuide) {
  zv::test::ScopedTimeScale fast(50);
  zv::test::CooledCameraRig rig;
  const uint64_t handle = rig.open_and_init();
  ASSERT_EQ(SetZORVEXParam(handle, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle, CONTROL_GAIN, 30), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle, 2, 2), ZORVEX_SUCCESS);
  // In binned pixels: at 2 x 2 bins, 32 x 16 covers the whole 64 x 32 sensor.
  ASSERT_EQ(SetZORVEXResolution(handle, 0, 0, 32, 16), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle), ZORVEX_READ_DIRECTLY);
  ASSERT_EQ(GetZORVEXSingleFrame(handle, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, 32u) << "the sensor read at twice the request, binned";
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle), ZORVEX_SUCCESS);

  // Pins the simulated reading, so the query below returns -4.5 although the target is -10.
  rig.model->cooler().hold_temperature(-4.5);
  ASSERT_EQ(ControlZORVEXTemp(handle, -10.0), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle, CONTROL_COOLTEMP), -4.5);
  ASSERT_EQ(SetZORVEXParam(handle, CONTROL_MANUALPWM, 100), ZORVEX_SUCCESS);

  char slot = '3';
  ASSERT_EQ(SendOrder2ZORVEXCFW(handle, &slot, 1), ZORVEX_SUCCESS);
  char status = 0;
  ASSERT_EQ(GetZORVEXCFWStatus(handle, &status), ZORVEX_SUCCESS);
  EXPECT_EQ(status, '3');
  ASSERT_EQ(IsZORVEXCFWPlugged(handle), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle, CONTROL_CFWSLOTSNUM), 7);

  ASSERT_EQ(ControlZORVEXGuide(handle, 2, 50), ZORVEX_SUCCESS);
  // Closing comes before the comparison, so whatever the close sends is compared too; the rig
  // keeps the device alive.
  CloseZORVEX(handle);
  zv::test::expect_golden_trace("usb3/KITECOOLTEST.trace",
                                "open, init, exposure, gain, bins, ROI, single frame, cancel, cooler, wheel, guide",
                                zv::test::golden_lines(rig.device->trace().entries()));
}

}  // namespace
