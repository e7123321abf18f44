// The SASSAFRAS models as the factory makes them: starting state, capabilities for every id (of
// every SASSAFRAS-pattern model), the range table and the read modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/camera_registry.h"
#include "cameras/lowlevel/sassafrasbase.h"

namespace {

// The local variable hides the function's own name, so make() in the return statement calls the
// registered constructor and does not recurse. The result is null for an unknown name or for a
// class outside SASSAFRASBASE, which is why the callers assert on it.
std::unique_ptr<SASSAFRASBASE> make(const char* name) {
  zv::CameraConstructor make = zv::RegisteredCameraClass(name);
  EXPECT_NE(make, nullptr) << name;
  return std::unique_ptr<SASSAFRASBASE>(dynamic_cast<SASSAFRASBASE*>(make != nullptr ? make() : nullptr));
}

// The colour and mono models must agree on every value here except bayerpattern.
TEST(SassafrasProfile, StartingState) {
  for (const char* name : {"SASSAFRASC", "SASSAFRASM"}) {
    SCOPED_TRACE(name);
    auto cam = make(name);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->ccdimagew, 9600u);
    EXPECT_EQ(cam->ccdimageh, 6422u);
    // 36.096 / 9600 and 24.14672 / 6422 both give a pixel pitch of 0.00376, so the chip size and
    // the image size have to change together.
    EXPECT_DOUBLE_EQ(cam->ccdchipw, 36.096);
    EXPECT_DOUBLE_EQ(cam->ccdchiph, 24.14672);
    EXPECT_EQ(cam->cambits, 16u);
    EXPECT_EQ(cam->camtime, 20000.0);
    EXPECT_EQ(cam->camgain, 30.0);
    EXPECT_EQ(cam->camoffset, 30.0);
    EXPECT_EQ(cam->camred2green, 10.0);
    EXPECT_EQ(cam->camgreen, 10.0);
    EXPECT_EQ(cam->camblue2green, 10.0);
    EXPECT_EQ(cam->usbtraffic, 50u);
    EXPECT_EQ(cam->usbspeed, 0u);
    EXPECT_EQ(cam->bulkinep, 0x81);
    EXPECT_EQ(cam->flagquit, 1);
    EXPECT_EQ(cam->bayerpattern, std::string(name) == "SASSAFRASC" ? 4u : 0u);
    uint32_t area[4];
    cam->GetEffectiveArea(&area[0], &area[1], &area[2], &area[3]);
    // 24 + 9576 reaches the full width of 9600, while the height stops 34 rows short of 6422.
    EXPECT_EQ(std::vector<uint32_t>(area, area + 4), (std::vector<uint32_t>{24, 0, 9576, 6388}));
    cam->GetOverScanArea(&area[0], &area[1], &area[2], &area[3]);
    EXPECT_EQ(std::vector<uint32_t>(area, area + 4), (std::vector<uint32_t>{0, 0, 10, 6388}));
  }
}

TEST(SassafrasProfile, CapabilitiesForEveryId) {
  // Ids are written as plain numbers, so renumbering CONTROL_ID would show up here as well.
  const std::vector<int> shared = {0, 1, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17, 18, 21, 22, 34, 35, 44, 57, 58, 59, 60};
  struct Case {
    const char* name;
    // Differences from the shared list. An id in missing is not offered even though it is shared,
    // as 59 is for PAPAYA and MAGNOLIA.
    std::vector<int> extra, missing;
    int32_t bayer;
  };
  const std::vector<Case> cases = {
      {"SASSAFRASC", {2, 3, 4}, {}, 4},      {"SASSAFRASM", {48}, {}, 0},        {"OSAGEVALE", {48}, {}, 0},
      {"IRONWOODC", {2, 3, 4, 48}, {}, 4},   {"NEEMC", {2, 3, 4, 48}, {}, 4},
      {"PAPAYA", {9, 48}, {59}, -1},         {"MAGNOLIA", {9, 48}, {59}, -1},  // no colour buffer
  };
  for (const Case& c : cases) {
    auto cam = make(c.name);
    ASSERT_NE(cam, nullptr);
    // Walks the whole span from 0 to 62, so a capability that appears by mistake fails just as a
    // lost one does.
    for (int id = 0; id <= 62; ++id) {
      const auto listed = [id](const std::vector<int>& ids) { return std::count(ids.begin(), ids.end(), id) != 0; };
      const bool offered = (listed(shared) || listed(c.extra)) && !listed(c.missing);
      // CAM_BAYERPATTERN answers with the pattern itself, so it is decided before the lists are
      // looked at. The other ids answer 0 when offered and -1 when not, which makes 0 a yes.
      const int32_t want = id == CAM_BAYERPATTERN ? c.bayer : offered ? 0 : -1;
      EXPECT_EQ(cam->IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << c.name << " " << id;
    }
  }
}

// A range is no proof that a control exists: the mono model answers the same white balance range
// as the colour one. Callers have to ask IsChipHasFunction for that.
TEST(SassafrasProfile, RangesAnswerTheTableEvenForIdsNotOffered) {
  struct Row {
    CONTROL_ID id;
    double min, max, step;
  };
  const std::vector<Row> rows = {
      {CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBRED, 10, 30, 1},      {CONTROL_GAMMA, 0, 2, 0.1},
      {CONTROL_OFFSET, 0, 255, 1},      {CONTROL_MANUALPWM, 0, 255, 1}, {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
      {CONTROL_SPEED, 0, 1, 1},         {CONTROL_BITSMODE, 8, 16, 8},   {CONTROL_USBTRAFFIC, 0, 60, 1},
      {CONTROL_COOLER, -50, 50, 0.5},
  };
  for (const char* name : {"SASSAFRASC", "SASSAFRASM"}) {
    auto cam = make(name);
    ASSERT_NE(cam, nullptr);
    double min = 0, max = 0, step = 0;
    for (const Row& r : rows) {
      ASSERT_EQ(cam->GetControlMinMaxStepValue(r.id, &min, &max, &step), 0) << name << " " << r.id;
      EXPECT_EQ(std::vector<double>({min, max, step}), std::vector<double>({r.min, r.max, r.step})) << name << r.id;
    }
    // Kept out of the table because the maximum is the one value that differs between the two
    // models: 140 for colour, 200 for mono.
    ASSERT_EQ(cam->GetControlMinMaxStepValue(CONTROL_GAIN, &min, &max, &step), 0);
    EXPECT_EQ(max, std::string(name) == "SASSAFRASC" ? 140.0 : 200.0);
    EXPECT_EQ(cam->GetControlMinMaxStepValue(CONTROL_DDR, &min, &max, &step), -1) << name;
    EXPECT_EQ(cam->GetControlMinMaxStepValue(CONTROL_CFWSLOTSNUM, &min, &max, &step), -1) << name;
  }
}

TEST(SassafrasProfile, ReadModes) {
  auto cam = make("SASSAFRASC");
  ASSERT_NE(cam, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(cam->GetZORVEXNumberOfReadModes(0, &count), 0);
  EXPECT_EQ(count, 3u);
  const char* names[] = {"PhotoGraphic DSO 16BIT", "High Gain Mode 16BIT", "Extend Fullwell Mode"};
  // Just large enough: "PhotoGraphic DSO 16BIT" is 22 characters plus the terminator.
  char name[23];
  for (uint32_t mode = 0; mode < 3; ++mode) {
    // A name written without its terminator would run on into the x characters and fail the
    // comparison.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(cam->GetZORVEXReadModeName(0, mode, name), 0);
    EXPECT_STREQ(name, names[mode]);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(cam->GetZORVEXReadModeResolution(0, mode, &w, &h), 0);
    EXPECT_EQ(w, 9600u);
    EXPECT_EQ(h, 6422u);
  }
  EXPECT_EQ(cam->GetZORVEXReadModeName(0, 3, name), -1);
  EXPECT_STREQ(name, "NON-EXIST");
  // Both start at 1, so the sum of 0 below shows that the refused call cleared them.
  uint32_t w = 1, h = 1;
  EXPECT_EQ(cam->GetZORVEXReadModeResolution(0, 3, &w, &h), -1);
  EXPECT_EQ(w + h, 0u);
}

}  // namespace
