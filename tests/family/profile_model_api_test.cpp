// A model defined by nothing but its profile answers the capability, range and read-mode queries
// of the exported API exactly as the profile says: what a family gets from the kit for free.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "sdk/device_table.h"
#include "support/api_rig.h"
#include "support/profile_camera.h"
#include "zorvex.h"

namespace {

using zv::test::kProfileCameraOffered;
using zv::test::kProfileCameraProfile;

// Each test gets a fresh fixture, so a read mode set in one test does not carry into another.
class ProfileModelApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 matters: the tests read this camera's records straight from cydev[0].
    rig_.add_camera(0, "PROFILECAM-0001", std::make_unique<zv::test::ProfileCamera>());
    handle_ = OpenZORVEX("PROFILECAM-0001");
    // A fatal failure in SetUp skips the test body, so no test runs on a zero handle.
    ASSERT_NE(handle_, 0u);
  }
  zv::test::ApiRig rig_;
  uint64_t handle_ = 0;
};

TEST_F(ProfileModelApi, ControlsAvailableAreTheProfilesForEveryId) {
  for (int id = 0; id <= 62; ++id) {
    // An id listed twice counts as not offered and the check below fails, so the list must stay
    // free of duplicates.
    const bool offered = std::count(std::begin(kProfileCameraOffered), std::end(kProfileCameraOffered), id) == 1;
    // An offered CONTROL_GAIN answers 0, an offered CAM_BAYERPATTERN 4, and an id off the list
    // ZORVEX_ERROR.
    const uint32_t want = !offered ? ZORVEX_ERROR : id == CAM_BAYERPATTERN ? 4u : 0u;
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, static_cast<CONTROL_ID>(id)), want) << id;
  }
  // The open recorded the same answers and the ranges of what is offered.
  EXPECT_EQ(cydev[0].controlAvailable[CONTROL_GAIN], 1);
  EXPECT_EQ(cydev[0].controlAvailable[CONTROL_COOLER], 0);
  EXPECT_EQ(cydev[0].controlRange[CONTROL_GAIN].max, 480.0);
}

TEST_F(ProfileModelApi, RangesAreTheProfilesAndAControlWithoutOneIsRefused) {
  for (const zv::ControlRange& range : kProfileCameraProfile.controls) {
    // Starting at -1 exposes a call that reports success but leaves an output unwritten.
    double min = -1, max = -1, step = -1;
    EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, range.id, &min, &max, &step), 0u) << range.id;
    EXPECT_EQ(min, range.min) << range.id;
    EXPECT_EQ(max, range.max) << range.id;
    EXPECT_EQ(step, range.step) << range.id;
  }
  double min = 0, max = 0, step = 0;
  EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, CONTROL_SPEED, &min, &max, &step), ZORVEX_ERROR);
}

TEST_F(ProfileModelApi, ReadModesAreTheProfilesThroughTheExports) {
  uint32_t count = 0;
  EXPECT_EQ(GetZORVEXNumberOfReadModes(handle_, &count), 0);
  // Fatal because the loop indexes the profile's modes by this count, and a larger one would run
  // past their end.
  ASSERT_EQ(count, kProfileCameraProfile.read_modes.size());
  for (uint32_t mode = 0; mode < count; ++mode) {
    const zv::ReadMode& want = kProfileCameraProfile.read_modes[mode];
    char name[64] = {};
    uint32_t w = 0, h = 0;
    EXPECT_EQ(GetZORVEXReadModeName(handle_, mode, name), 0);
    EXPECT_STREQ(name, want.name);
    EXPECT_EQ(GetZORVEXReadModeResolution(handle_, mode, &w, &h), 0);
    EXPECT_EQ(w, want.width);
    EXPECT_EQ(h, want.height);
  }
  EXPECT_EQ(SetZORVEXReadMode(handle_, 2), 0);
  EXPECT_EQ(SetZORVEXReadMode(handle_, count), 65535) << "past the last mode: the camera's refusal";
  // Reading back 2 shows that the refused set left the earlier mode in place.
  uint32_t mode = 0;
  EXPECT_EQ(GetZORVEXReadMode(handle_, &mode), 0);
  EXPECT_EQ(mode, 2u);
  char name[64] = {};
  // Even when refused, the query fills the name, so callers must look at the result.
  EXPECT_EQ(GetZORVEXReadModeName(handle_, count, name), 65535);
  EXPECT_STREQ(name, "NON-EXIST");
}

}  // namespace
