// A camera made from a model profile: its constants, and the capability, range and read-mode
// answers of the base bodies. (A camera without a profile: zorbase_ops_test and
// zorbase_virtuals_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "camera/region_check.h"
#include "camera/zorbase.h"
#include "support/log_capture.h"
#include "support/profile_camera.h"

namespace {

using zv::test::kProfileCameraOffered;
using zv::test::ProfileCamera;

// Passed wherever a method takes a handle; these tests open no device, so the answers must come
// from the camera object alone.
constexpr uint64_t kHandle = 0;

// Reads the fields straight after construction, before any call on the camera, so the values must
// already be in place by then.
TEST(ModelProfile, ConstantsOfTheProfileAreTheCamerasStartingState) {
  auto cam = std::make_unique<ProfileCamera>();
  EXPECT_EQ(cam->ccdimagew, 1280u);
  EXPECT_EQ(cam->ccdimageh, 960u);
  EXPECT_EQ(cam->camx, 1280u);
  EXPECT_EQ(cam->camy, 960u);
  // The chip sides agree with the pixel size, 1280 x 3.75 / 1000 = 4.8 and 960 x 3.75 / 1000 =
  // 3.6, and are compared with a rounding tolerance. The pixel size can be compared exactly
  // because 3.75 has an exact binary form.
  EXPECT_DOUBLE_EQ(cam->ccdchipw, 4.8);
  EXPECT_DOUBLE_EQ(cam->ccdchiph, 3.6);
  EXPECT_EQ(cam->ccdpixelw, 3.75);
  EXPECT_EQ(cam->bayerpattern, 4u);
  EXPECT_EQ(cam->chipoutputbits, 12u);
  EXPECT_EQ(cam->bulkinep, 0x86);
  EXPECT_EQ(cam->intinep, 0x83);
  EXPECT_EQ(cam->intoutep, 2);
  EXPECT_EQ(cam->intreadlen, 64u);
  EXPECT_EQ(cam->isfx3, 1);
  // Starting values of the controls that give one; the others keep the base's defaults.
  EXPECT_EQ(cam->camgain, 10.0);
  EXPECT_EQ(cam->camoffset, 20.0);
  EXPECT_EQ(cam->camtime, 20000.0);
  EXPECT_EQ(cam->usbtraffic, 50u);
  EXPECT_EQ(cam->cambits, 16u);
  EXPECT_EQ(cam->camred2green, 128.0);
  EXPECT_EQ(cam->camgamma, 1.0);
  EXPECT_EQ(cam->targetTEMP, -100.0);
}

TEST(ModelProfile, CapabilitiesAnswerEveryIdAsTheProfileSays) {
  auto cam = std::make_unique<ProfileCamera>();
  zv::test::LogCapture log;
  for (int id = 0; id <= 62; ++id) {
    // The id must be listed exactly once: an entry repeated in the list would count 2 and be
    // expected as not offered.
    const bool offered = std::count(std::begin(kProfileCameraOffered), std::end(kProfileCameraOffered), id) == 1;
    // Refusal is -1, and an offered control answers 0 except for CAM_BAYERPATTERN, which answers
    // the pattern, 4 here. Code that asks for a capability therefore has to compare with -1 rather
    // than test for 0.
    const int32_t want = !offered ? -1 : id == CAM_BAYERPATTERN ? 4 : 0;
    EXPECT_EQ(cam->IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << id;
  }
  // Ids just outside 0 to 63 must be refused, not folded back into the set: modulo 64, 64 would
  // become id 0 and -1 would become id 63.
  EXPECT_EQ(cam->IsChipHasFunction(static_cast<CONTROL_ID>(64)), -1);
  EXPECT_EQ(cam->IsChipHasFunction(static_cast<CONTROL_ID>(-1)), -1);
  EXPECT_TRUE(log.contains("ZORVEX|PROFILECAM|IsChipHasFunction|18 not available"));
  // The pattern is the camera's: a monochrome camera has none to offer.
  cam->bayerpattern = 0;
  // The same id answered 4 in the loop above, so the answer follows the camera's current field and
  // not only the list of offered controls.
  EXPECT_EQ(cam->IsChipHasFunction(CAM_BAYERPATTERN), -1);
}

TEST(ModelProfile, RangesComeFromTheProfileWithTheStreamMaximumInStreamMode) {
  auto cam = std::make_unique<ProfileCamera>();
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case cases[] = {{CONTROL_GAIN, 0, 480, 1},          {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
                        {CONTROL_USBTRAFFIC, 0, 200, 1},     {CONTROL_GAMMA, 0, 2, 0.1},
                        {CONTROL_COOLER, -50, 50, 0.5}};
  for (const Case& c : cases) {
    // No expected bound or step is -7, so an output the call failed to write shows up.
    double min = -7, max = -7, step = -7;
    ASSERT_EQ(cam->GetControlMinMaxStepValue(c.id, &min, &max, &step), 0) << c.id;
    EXPECT_EQ(min, c.min) << c.id;
    EXPECT_EQ(max, c.max) << c.id;
    EXPECT_EQ(step, c.step) << c.id;
  }
  // From here the same camera is in stream mode, so the ranges outside it have to be checked
  // before this call. Only the USB traffic maximum is seen to change, from 200 to 60.
  cam->SetStreamMode(kHandle, 1);
  double min = 0, max = 0, step = 0;
  ASSERT_EQ(cam->GetControlMinMaxStepValue(CONTROL_USBTRAFFIC, &min, &max, &step), 0);
  EXPECT_EQ(max, 60.0);
  ASSERT_EQ(cam->GetControlMinMaxStepValue(CONTROL_GAIN, &min, &max, &step), 0);
  EXPECT_EQ(max, 480.0) << "no stream maximum: the range stands";

  zv::test::LogCapture log;
  // Three values of -7 add up to the -21 checked below, which shows that a refused range leaves
  // the caller's variables alone.
  min = max = step = -7;
  EXPECT_EQ(cam->GetControlMinMaxStepValue(CONTROL_SPEED, &min, &max, &step), -1);
  EXPECT_EQ(min + max + step, -21) << "untouched";
  EXPECT_TRUE(log.contains("ZORVEX|PROFILECAM|GetControlMinMaxStepValue|no range for 9"));
}

TEST(ModelProfile, ReadModesAreTheProfilesAndTheChoiceIsKept) {
  auto cam = std::make_unique<ProfileCamera>();
  uint32_t count = 0;
  EXPECT_EQ(cam->GetZORVEXNumberOfReadModes(kHandle, &count), 0);
  EXPECT_EQ(count, 3u);
  // The name call takes no buffer length, so the caller must provide enough room; the longest name
  // checked here needs 23 bytes with its terminator.
  char name[64];
  uint32_t w = 0, h = 0;
  EXPECT_EQ(cam->GetZORVEXReadModeName(kHandle, 0, name), 0);
  EXPECT_STREQ(name, "PhotoGraphic DSO 16BIT");
  EXPECT_EQ(cam->GetZORVEXReadModeName(kHandle, 2, name), 0);
  EXPECT_STREQ(name, "Binned Preview");
  EXPECT_EQ(cam->GetZORVEXReadModeResolution(kHandle, 2, &w, &h), 0);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);

  EXPECT_EQ(cam->SetZORVEXReadMode(kHandle, 1), 0);
  // Starts at 9, which is no mode of this camera, so the check passes only if the getter writes
  // the stored choice.
  uint32_t mode = 9;
  EXPECT_EQ(cam->GetZORVEXReadMode(kHandle, &mode), 0);
  EXPECT_EQ(mode, 1u);

  // Past the last mode: refused, the choice kept, the name and size of no mode.
  EXPECT_EQ(cam->SetZORVEXReadMode(kHandle, 3), -1);
  EXPECT_EQ(cam->GetZORVEXReadMode(kHandle, &mode), 0);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(cam->GetZORVEXReadModeName(kHandle, 3, name), -1);
  EXPECT_STREQ(name, "NON-EXIST");
  // Nonzero at first, so the zeros must come from the refused call. Unlike a refused range, a
  // refused read mode does overwrite its outputs, the size with 0 and the name with NON-EXIST.
  w = h = 7;
  EXPECT_EQ(cam->GetZORVEXReadModeResolution(kHandle, 3, &w, &h), -1);
  EXPECT_EQ(w + h, 0u);
}

TEST(ModelProfile, StubsLogTheProfilesTag) {
  auto cam = std::make_unique<ProfileCamera>();
  zv::test::LogCapture log;
  EXPECT_EQ(cam->SetChipGain(kHandle, 5), -1);
  // Compares the whole captured log, so a second line from the stub would fail as well as a wrong
  // tag. The capture starts after the camera is made and leaves out anything logged during
  // construction.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ZORVEX|PROFILECAM|SetChipGain|Not implemented"});
}

// The static_asserts make this a compile-time check too: sets must stay usable in constant
// expressions. with and without return new sets, so they can be chained and base keeps its own
// ids.
TEST(CapabilitySet, HoldsIdsBelowSixtyFourAndCombines) {
  constexpr zv::CapabilitySet base{CONTROL_GAIN, CONTROL_OFFSET, CONTROL_HUMIDITY};
  static_assert(base.has(CONTROL_GAIN) && base.has(CONTROL_HUMIDITY) && !base.has(CONTROL_SPEED));
  constexpr auto cooled = base.with({CONTROL_COOLER, CONTROL_COOLPWM}).without({CONTROL_OFFSET});
  static_assert(cooled.has(CONTROL_COOLER) && cooled.has(CONTROL_GAIN) && !cooled.has(CONTROL_OFFSET));
  EXPECT_FALSE(base.has(static_cast<CONTROL_ID>(64)));
  EXPECT_FALSE(base.has(static_cast<CONTROL_ID>(-3)));
}

}  // namespace

// The sensor is 100 x 50 throughout, and width and height count binned pixels: 50 x 25 at 2 x 2
// covers it exactly, while x = 11 with width 90 ends at 101 and is refused. In the last case
// 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and seem to fit, so the sum must not be taken in that
// width.
TEST(RegionCheck, CountsTheBinsAndNeverWraps) {
  struct Case {
    zv::SensorRequest request;
    bool fits;
  } const cases[] = {
      {{.x = 0, .y = 0, .width = 100, .height = 50}, true},
      {{.x = 10, .y = 0, .width = 90, .height = 50}, true},
      {{.x = 11, .y = 0, .width = 90, .height = 50}, false},
      {{.x = 0, .y = 0, .width = 50, .height = 25, .xbin = 2, .ybin = 2}, true},
      {{.x = 0, .y = 0, .width = 100, .height = 50, .xbin = 2, .ybin = 2}, false},
      {{.x = 0, .y = 1, .width = 50, .height = 25, .xbin = 2, .ybin = 2}, false},
      {{.x = 0xFFFFFFFFu, .y = 0, .width = 2, .height = 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(zv::fits_sensor(c.request, 100, 50), c.fits) << c.request.x << "," << c.request.width;
}
