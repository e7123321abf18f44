// The A-series end to end on the simulated stream: found by a scan, opened and initialised through
// the exports, each frame read through the stream reader (whole 512 KiB transfers, then the end
// block) and compared byte for byte with the image the simulated readout carried: 1x1, a 2x2
// window below its 24 extra lines, 4x4 on the 5120-pixel sensor, 8 bits, a second exposure on the
// running reader, 3x3 delivered at the wanted size, and bins 1 after a focus strip.
#include <gtest/gtest.h>

#include <string>

#include "cameras/ccd/zorabase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// An exposure runs: the camera reads on the running stream (ZORVEX_READ_DIRECTLY) or started it.
bool AseriesFrameBegins(uint32_t result) { return result == ZORVEX_SUCCESS || result == ZORVEX_READ_DIRECTLY; }

class AseriesFrames : public zv::test::CcdCamera {
 protected:
  ZORABASE& camera() const { return dynamic_cast<ZORABASE&>(*cydev[0].camera); }

  // A window at `bin`, one frame, and its bytes against the readout's region below the extra lines.
  void ExpectWindow(uint32_t bin, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bits = 16) {
    const std::string what = "bin " + std::to_string(bin) + " at " + std::to_string(x) + ", " + std::to_string(y);
    ASSERT_NO_FATAL_FAILURE(Window(bin, x, y, w, h));
    const size_t bytes = size_t{w} * h * (bits / 8);
    const CcdFrame f = Single(bytes);
    ASSERT_EQ(f.result, ZORVEX_SUCCESS) << what;
    EXPECT_EQ(f.w, w) << what;
    EXPECT_EQ(f.h, h) << what;
    EXPECT_EQ(f.bpp, bits) << what;
    const std::vector<uint8_t> expected = zv::test::expected_region(model(), x, 24 / bin, w, h, bits);
    EXPECT_EQ(zv::test::first_difference(expected, f.bytes), "equal") << what;
  }
};

TEST_F(AseriesFrames, WholeSensorAtOneByOne) {
  ASSERT_NO_FATAL_FAILURE(Open("TAMARACKA"));
  ExpectWindow(1, 0, 0, 3072, 2240);
}

TEST_F(AseriesFrames, TwoByTwoWindowAndASecondExposureOnTheRunningReader) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ExpectWindow(2, 10, 20, 100, 50);
  const std::vector<uint16_t> first = model().last_readout_image();
  const CcdFrame again = Single(100 * 50 * 2);
  ASSERT_EQ(again.result, ZORVEX_SUCCESS);
  EXPECT_NE(model().last_readout_image(), first) << "a new frame, not the last one again";
  EXPECT_EQ(zv::test::first_difference(zv::test::expected_region(model(), 10, 12, 100, 50, 16), again.bytes), "equal");
}

// 4x4 bins two columns on the chip; the host averages the pairs of the 2560-sample lines.
TEST_F(AseriesFrames, FourByFourOnTheWideSensor) {
  ASSERT_NO_FATAL_FAILURE(Open("KYANITEA"));
  ExpectWindow(4, 16, 8, 200, 100);
  EXPECT_EQ(camera().ccdreg.LineSize, 2560);
  EXPECT_EQ(camera().chipoutputsizex, 1280u);
}

// 8 bits are reduced before the caller's buffer: exactly w x h bytes, nothing past them.
TEST_F(AseriesFrames, EightBitsIntoAnExactBuffer) {
  ASSERT_NO_FATAL_FAILURE(Open("PLUM"));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ExpectWindow(2, 30, 40, 64, 32, 8);
}

// 3x3 reads 2x2 at 3/2 the window and resizes to the wanted size, 8 bits included.
TEST_F(AseriesFrames, ThreeByThreeAtTheWantedSize) {
  ASSERT_NO_FATAL_FAILURE(Open("IOLITEA"));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Window(3, 0, 0, 300, 200));
  EXPECT_EQ(camera().roixsize, 450u);
  std::vector<uint8_t> frame(300 * 200 + 64, CcdFrame::kFill);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_TRUE(AseriesFrameBegins(ExpZORVEXSingleFrame(handle_)));
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, 300u);
  EXPECT_EQ(h, 200u);
  EXPECT_EQ(bpp, 8u);
  for (size_t i = 300 * 200; i < frame.size(); ++i) ASSERT_EQ(frame[i], CcdFrame::kFill) << "byte " << i;
  EXPECT_FALSE(std::all_of(frame.begin(), frame.begin() + 300 * 200, [&](uint8_t b) { return b == frame[0]; }));
}

// A bin call to 3x3 delivers two thirds of the whole 2x2 frame, whatever an earlier 3x3 window wanted.
TEST_F(AseriesFrames, ThreeByThreeWithoutAWindowIsTheWhole2x2FrameResized) {
  ASSERT_NO_FATAL_FAILURE(Open("IOLITEA"));
  ASSERT_NO_FATAL_FAILURE(Window(3, 0, 0, 300, 200));
  CcdFrame f = Single(300 * 200 * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 3, 3), ZORVEX_SUCCESS);
  constexpr uint32_t kWidth = 1570 * 2 / 3, kHeight = 1548 * 2 / 3;  // of IOLITEA's 2x2 readout
  f = Single(size_t{kWidth} * kHeight * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, kWidth);
  EXPECT_EQ(f.h, kHeight);
}

// A focus strip is read at 1x1 without becoming the last bins asked: after a strip at 2x2 or 4x4,
// bins 1 program the 1x1 mode again, and POPLAR's window as wide as the sensor is taken.
TEST_F(AseriesFrames, BinsOneAfterAFocusStripTakenAtOtherBins) {
  ASSERT_NO_FATAL_FAILURE(Open("POPLAR"));
  for (const uint32_t bin : {2u, 4u}) {
    const std::string what = "strip at bin " + std::to_string(bin);
    ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS) << what;
    ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, 500), ZORVEX_SUCCESS) << what;
    // POPLAR reads no lines above its window.
    ASSERT_NO_FATAL_FAILURE(Window(1, 0, 0, 5120, 64)) << what;
    const CcdFrame f = Single(5120 * 64 * 2);
    ASSERT_EQ(f.result, ZORVEX_SUCCESS) << what;
    EXPECT_EQ(f.w, 5120u) << what;
    EXPECT_EQ(f.h, 64u) << what;
    EXPECT_EQ(zv::test::first_difference(zv::test::expected_region(model(), 0, 0, 5120, 64, 16), f.bytes), "equal")
        << what;
  }
}

// Exposures up to 3000 ms run no countdown; above, one, never two at once.
TEST_F(AseriesFrames, CountdownAboveThreeSeconds) {
  ASSERT_NO_FATAL_FAILURE(Open("QUINCE", {}, 50));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 3'000'000), ZORVEX_SUCCESS);
  ASSERT_TRUE(AseriesFrameBegins(ExpZORVEXSingleFrame(handle_)));
  EXPECT_FALSE(camera().countdown_running());
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 60'001'000), ZORVEX_SUCCESS);
  ASSERT_TRUE(AseriesFrameBegins(ExpZORVEXSingleFrame(handle_)));
  EXPECT_TRUE(camera().countdown_running());
  ASSERT_TRUE(AseriesFrameBegins(ExpZORVEXSingleFrame(handle_)));
  EXPECT_TRUE(camera().countdown_running());
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(camera().countdown_running()) << "a cancel joins the countdown";
}

}  // namespace
