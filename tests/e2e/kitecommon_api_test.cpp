// The generic USB3 camera through the exports: found by a scan, opened by id, initialised with
// its model's values, and set; it keeps every setting on the host and sends the camera nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/zorbase.h"
#include "kitecommon_rig.h"
#include "support/frame_buffer.h"
#include "zorvex.h"

namespace {

using zv::test::KiteCommonCamera;

// The simulated sensor's 128 x 96 frame is far smaller than the 8000 x 6000 the tests expect after
// init, so those expected sizes can't have come from the frames it sends. The stream runs from
// power-up because the camera gets no command to start it.
const zv::sim::Usb3ModelProfile kSensor{.width = 128, .height = 96, .stream_at_power_up = true};

TEST_F(KiteCommonCamera, ScanOpenAndInitGiveTheModelsValues) {
  Plug(kSensor);
  ASSERT_NO_FATAL_FAILURE(Start());
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
  // Searching backwards from position 0 can match nowhere but at the start, so this checks the
  // prefix and leaves the rest of the id open.
  EXPECT_EQ(std::string(id).rfind("ZORDevelopDev-", 0), 0u) << id;
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  EXPECT_EQ(GetZORVEXType(handle_), 4046u);

  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  uint32_t imagew = 0, imageh = 0, bits = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bits), ZORVEX_SUCCESS);
  // The chip size in millimetres agrees with the pixel count times the pitch in micrometres: 8000
  // x 3.8 = 30400, or 30.4 mm, and 6000 x 3.8 = 22800, or 22.8 mm.
  EXPECT_DOUBLE_EQ(chipw, 30.4);
  EXPECT_DOUBLE_EQ(chiph, 22.8);
  EXPECT_EQ(imagew, 8000u);
  EXPECT_EQ(imageh, 6000u);
  EXPECT_DOUBLE_EQ(pixelw, 3.8);
  EXPECT_DOUBLE_EQ(pixelh, 3.8);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(camera().chipoutputsizex, 8000u);
  EXPECT_EQ(camera().chipoutputsizey, 6000u);
  EXPECT_EQ(camera().chipoutputbits, 16u);

  const struct {
    CONTROL_ID id;
    double value;
  } values[] = {{CONTROL_GAIN, 30}, {CONTROL_OFFSET, 255}, {CONTROL_EXPOSETIME, 20000}, {CONTROL_USBTRAFFIC, 50},
                {CONTROL_SPEED, 0}};
  for (const auto& v : values) EXPECT_EQ(GetZORVEXParam(handle_, v.id), v.value) << v.id;

  // Offered: 0..1, 5..10, 12, the 1x1 and 2x2 bins, 8 and 16 bits; the Bayer pattern answers its code.
  for (CONTROL_ID id : {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_OFFSET,
                        CONTROL_EXPOSETIME, CONTROL_SPEED, CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CAM_BIN1X1MODE,
                        CAM_BIN2X2MODE, CAM_8BITMODE, CAM_16BITMODE})
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, id), ZORVEX_SUCCESS) << id;
  // An error here does not mean that the setter refuses the control: CONTROL_WBRED is not offered,
  // yet SettersKeepTheValuesAndSendNothing sets it and reads it back.
  for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_COOLTEMP, CAM_BIN3X3MODE, CAM_GUIDERPORT, CAM_SINGLEFRAME, CAM_LIVEFRAME})
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, id), ZORVEX_ERROR) << id;
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN), 4u);

  // Ranges are answered for more than the offered controls, CONTROL_COOLER among them. Exposure is
  // in microseconds, so its upper limit of 3.6e9 is one hour.
  const struct {
    CONTROL_ID id;
    double min, max, step;
  } ranges[] = {{CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBBLUE, 1, 4000, 1}, {CONTROL_GAMMA, 0, 2, 0.1},
                {CONTROL_GAIN, 0, 100, 1},        {CONTROL_OFFSET, 0, 2047, 1}, {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
                {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1}, {CONTROL_COOLER, -50, 50, 0.5},
                {CONTROL_MANUALPWM, 0, 255, 1}};
  for (const auto& r : ranges) {
    double min = 0, max = 0, step = 0;
    ASSERT_EQ(GetZORVEXParamMinMaxStep(handle_, r.id, &min, &max, &step), ZORVEX_SUCCESS) << r.id;
    EXPECT_EQ(min, r.min) << r.id;
    EXPECT_EQ(max, r.max) << r.id;
    EXPECT_EQ(step, r.step) << r.id;
  }
}

TEST_F(KiteCommonCamera, SettersKeepTheValuesAndSendNothing) {
  Plug(kSensor);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  // Counted after init, so that traffic from opening the camera is not blamed on the setters.
  const size_t sent = device_->trace().controls().size();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 50), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 5000);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_OFFSET), 100);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), 50);
  // The gain sets the white balance too: 50 / 100 x 4000.
  for (CONTROL_ID wb : {CONTROL_WBRED, CONTROL_WBGREEN, CONTROL_WBBLUE}) EXPECT_EQ(GetZORVEXParam(handle_, wb), 2000);
  // Red and blue are set after the gain because setting the gain overwrites all three channels.
  // Green is left alone and must still hold the gain's 2000, which shows that each of these
  // setters changes its own channel.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 7), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 9), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_WBRED), 7);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_WBBLUE), 9);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_WBGREEN), 2000);
  EXPECT_EQ(device_->trace().controls().size(), sent);
  // A raised gain or exposure flag makes the next read drop a frame, so setters that send nothing
  // must leave the flags at 0.
  for (auto* flag : {&camera().isexposureupdate, &camera().isgainupdate, &camera().iswbupdate, &camera().isoffsetupdate})
    EXPECT_EQ(flag->load(), 0);
}

// The region counts the bins, is taken from the frame's origin, and a depth other than 8 or 16
// changes nothing but puts the last region back.
TEST_F(KiteCommonCamera, GeometryAndDepth) {
  Plug(kSensor);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  // The rows share one camera and depend on their order: a refused region leaves the output of the
  // row before it. Doubled by the bins, 8000 x 6000 would need 16000 x 12000, so the fifth row
  // still shows the fourth's 1280 x 960. The start offset counts in the bounds check although the
  // region ignores it: 1 + 8000 is past 8000.
  const struct {
    const char* name;
    uint32_t bin, x, y, w, h;
    uint32_t result;
    uint32_t out_w, out_h;  // chip output after the call
  } cases[] = {
      {"start offsets select nothing", 1, 100, 100, 640, 480, ZORVEX_SUCCESS, 640, 480},
      {"whole sensor", 1, 0, 0, 8000, 6000, ZORVEX_SUCCESS, 8000, 6000},
      {"past the sensor", 1, 1, 0, 8000, 6000, ZORVEX_ERROR, 8000, 6000},
      {"2x2 bins read twice the request", 2, 0, 0, 640, 480, ZORVEX_SUCCESS, 1280, 960},
      {"2x2 bins of the whole sensor", 2, 0, 0, 8000, 6000, ZORVEX_ERROR, 1280, 960},
      {"2x2 bins of half the sensor", 2, 0, 0, 4000, 3000, ZORVEX_SUCCESS, 8000, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the bins leaves the chip output as it was; the region call after it applies the
    // factor.
    ASSERT_EQ(SetZORVEXBinMode(handle_, c.bin, c.bin), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.w, c.h), c.result);
    EXPECT_EQ(camera().chipoutputsizex, c.out_w);
    EXPECT_EQ(camera().chipoutputsizey, c.out_h);
    EXPECT_EQ(camera().roixstart, 0u);
    EXPECT_EQ(camera().roiystart, 0u);
  }
  ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  // The non-zero start tells the two records apart: lastx keeps the 3 that was asked for, while
  // roixstart stays 0 in the cases above.
  ASSERT_EQ(SetZORVEXResolution(handle_, 3, 5, 64, 48), ZORVEX_SUCCESS);
  // Success does not mean that the depth was taken: cambits must still be 16 afterwards.
  EXPECT_EQ(SetZORVEXBitsMode(handle_, 12), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().cambits, 16u);
  EXPECT_EQ(camera().lastx, 3u);
  EXPECT_EQ(camera().chipoutputsizex, 64u);
  EXPECT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().cambits, 8u);
  EXPECT_EQ(camera().chipoutputbits, 8u);
}

// A stop forgets the last region; a depth change after it keeps the output size (instead of a
// 0 x 0 frame that no read could ever deliver).
TEST_F(KiteCommonCamera, DepthChangeAfterAStopKeepsTheFrameSize) {
  Plug(kSensor);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  // The output is brought down to the sensor's own frame size, so that the single read at the end
  // has a frame that fits.
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 128, 96), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  // This is the state the test depends on: with a remembered region, the depth change would have a
  // size to put back and the case would go untested.
  EXPECT_EQ(camera().lastxsize, 0u);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().chipoutputsizex, 128u);
  EXPECT_EQ(camera().chipoutputsizey, 96u);
  // The buffer is sized after the depth change, from the geometry that the read will use.
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  EXPECT_EQ(single(frame), 0);
  EXPECT_EQ(w_, 128u);
  EXPECT_EQ(h_, 96u);
}

}  // namespace
