// The SASSAFRAS-pattern models beside SASSAFRAS (OSAGEVALE, IRONWOODC, NEEMC, PAPAYA, MAGNOLIA) as
// the factory makes them: their row windows and areas against the cameras' own examples, their
// starting state, ranges and read modes (their capabilities are in sassafras_profile_test.cpp), and
// OSAGEVALE's DDR fill arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_registry.h"
#include "camera/ddr_reader.h"
#include "cameras/lowlevel/sassafrasbase.h"

namespace {

namespace ll = zv::lowlevel;

// An unregistered name fails the EXPECT and returns null. A registered class that does not derive
// from SASSAFRASBASE also returns null, through the dynamic_cast, but without a failure here. So
// each caller needs its own ASSERT_NE before it uses the camera.
std::unique_ptr<SASSAFRASBASE> make_model(const std::string& name) {
  zv::CameraConstructor make = zv::RegisteredCameraClass(name.c_str());
  EXPECT_NE(make, nullptr) << name;
  return std::unique_ptr<SASSAFRASBASE>(dynamic_cast<SASSAFRASBASE*>(make != nullptr ? make() : nullptr));
}

// Packs the four out-parameters, in the order x, y, width, height, into one vector, so that a
// single EXPECT_EQ compares them and prints them together.
std::vector<uint32_t> effective_area(ZORBASE& cam) {
  uint32_t a[4];
  cam.GetEffectiveArea(&a[0], &a[1], &a[2], &a[3]);
  return {a[0], a[1], a[2], a[3]};
}
std::vector<uint32_t> overscan_area(ZORBASE& cam) {
  uint32_t a[4];
  cam.GetOverScanArea(&a[0], &a[1], &a[2], &a[3]);
  return {a[0], a[1], a[2], a[3]};
}

TEST(SassafrasModelsRowWindow, RegionsGiveTheOutputTheRegionAndTheA2Window) {
  struct Case {
    const char* model;
    ll::RowWindowRequest request;
    // Expected twice: as the height of the output rectangle and as a2_rows, which must agree.
    uint32_t rows;
    // Position inside the rows read, not on the sensor: its y is the same for each case of a
    // model, whatever y was requested.
    zv::Rect region;
    // The requested y ends up here, at a step that depends on the model: NEEMC gives 69 for y 10
    // and 71 for y 11, two per row, while OSAGEVALE gives 81 for y 0 and 181 for y 100, one per
    // row.
    uint16_t ystart;
    uint32_t image_width;
  };
  // Small single frames are padded to a minimum number of rows and streams are not: 100 rows on
  // OSAGEVALE read 300 as a single frame but 100 + 92 = 192 as a stream. The binned PAPAYA case
  // asks for 500 x 50 at bin 2 and gets the full 1624 columns by 100 rows, delivered 812 wide.
  const std::vector<Case> cases = {
      {"IRONWOODC", {.xsize = 6280, .ysize = 4210}, 4278, {0, 34, 6280, 4210}, 25, 6280},
      {"IRONWOODC", {.xsize = 6280, .ysize = 4210, .stream = true}, 4244, {0, 34, 6280, 4210}, 25, 6280},
      {"IRONWOODC", {.xsize = 100, .ysize = 100}, 400, {0, 34, 100, 100}, 25, 100},
      {"IRONWOODC", {.x = 100, .xsize = 6180, .ysize = 10, .ignore_overscan = true}, 400, {100, 34, 6180, 10}, 25,
       6180},  // moved back: 124 + 6180 > 6280
      {"NEEMC", {.y = 10, .xsize = 6112, .ysize = 4000}, 4088, {0, 40, 6112, 4000}, 69, 6112},
      {"NEEMC", {.y = 10, .xsize = 6112, .ysize = 100, .stream = true}, 188, {0, 40, 6112, 100}, 69, 6112},
      {"NEEMC", {.y = 11, .xsize = 8, .ysize = 8}, 400, {0, 40, 8, 8}, 71, 8},
      {"PAPAYA", {.xsize = 1624, .ysize = 1131}, 1136, {0, 0, 1624, 1131}, 0, 1624},
      {"PAPAYA", {.xsize = 100, .ysize = 100}, 400, {0, 0, 100, 100}, 0, 100},
      {"PAPAYA", {.y = 7, .xsize = 100, .ysize = 100, .stream = true}, 104, {0, 0, 100, 100}, 7, 100},
      {"PAPAYA", {.x = 500, .xsize = 500, .ysize = 50, .xbin = 2, .ybin = 2}, 400, {0, 0, 1624, 100}, 0, 812},
      {"MAGNOLIA", {.xsize = 6512, .ysize = 4870}, 4870, {0, 0, 6512, 4870}, 0, 6512},
      {"MAGNOLIA", {.y = 3, .xsize = 100, .ysize = 100}, 402, {0, 0, 100, 100}, 3, 100},
      {"MAGNOLIA", {.xsize = 100, .ysize = 100, .stream = true}, 102, {0, 0, 100, 100}, 0, 100},
      {"MAGNOLIA", {.xsize = 100, .ysize = 401}, 402, {0, 0, 100, 401}, 0, 100},
      {"OSAGEVALE", {.xsize = 14304, .ysize = 10748}, 10840, {0, 92, 14304, 10748}, 81, 14304},
      {"OSAGEVALE", {.xsize = 100, .ysize = 100}, 300, {0, 92, 100, 100}, 81, 100},
      {"OSAGEVALE", {.y = 100, .xsize = 100, .ysize = 100, .stream = true}, 192, {0, 92, 100, 100}, 181, 100},
      {"OSAGEVALE", {.xsize = 14304, .ysize = 10, .ignore_overscan = true}, 300, {0, 92, 14304, 10}, 81, 14304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.request.x << "," << c.request.y << " " << c.request.xsize
                                    << "x" << c.request.ysize << (c.request.stream ? " stream" : ""));
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    const auto w = ll::row_window(cam->rows(), c.request);
    // Must be an ASSERT: a refused request comes back as an empty optional, and the lines below
    // dereference it.
    ASSERT_TRUE(w.has_value());
    // The output starts at 0,0 and spans the model's full width even for a region 100 wide; only
    // the region narrows.
    EXPECT_EQ(w->window.output, (zv::Rect{0, 0, cam->rows().width, c.rows}));
    EXPECT_EQ(w->a2_rows, c.rows);
    EXPECT_EQ(w->window.region, c.region);
    EXPECT_EQ(w->a2_ystart, c.ystart);
    EXPECT_EQ(w->window.image_width, c.image_width) << "the size delivered";
  }
}

// A binned request is in binned pixels, so it is multiplied up before it is held against the
// sensor. NEEMC has 4094 rows: 2047 x 2 = 4094 just fits and 2048 x 2 = 4096 does not.
TEST(SassafrasModelsRowWindow, BinnedRegionsAreRefusedWhereTheyReadPastTheSensor) {
  struct Case {
    const char* model;
    ll::RowWindowRequest request;
    bool refused;
  };
  // The cases sit on the limits. IRONWOODC's 3141 x 2 = 6282 is two columns over 6280. In the last
  // NEEMC case 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a sum taken in that width would look
  // as if it lay inside the sensor.
  const std::vector<Case> cases = {
      {"MAGNOLIA", {.xsize = 6512, .ysize = 4872}, true},
      {"MAGNOLIA", {.xsize = 6513, .ysize = 10}, true},
      {"PAPAYA", {.xsize = 812, .ysize = 1136, .xbin = 2, .ybin = 2}, true},  // 2272 rows
      {"PAPAYA", {.xsize = 812, .ysize = 568, .xbin = 2, .ybin = 2}, false},
      {"PAPAYA", {.xsize = 1624, .ysize = 10, .xbin = 2, .ybin = 2}, false},  // the full width
      {"OSAGEVALE", {.xsize = 7152, .ysize = 10748, .xbin = 2, .ybin = 2}, true},
      {"OSAGEVALE", {.xsize = 14304, .ysize = 10, .xbin = 2, .ybin = 2}, false},
      {"IRONWOODC", {.xsize = 3141, .ysize = 10, .xbin = 2, .ybin = 2}, true},  // the start would go below 0
      {"NEEMC", {.xsize = 3056, .ysize = 2047, .xbin = 2, .ybin = 2}, false},
      {"NEEMC", {.xsize = 3056, .ysize = 2048, .xbin = 2, .ybin = 2}, true},
      {"NEEMC", {.x = 0xFFFFFFF0u, .xsize = 0x20, .ysize = 10}, true},
  };
  for (const Case& c : cases) {
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(!ll::row_window(cam->rows(), c.request).has_value(), c.refused)
        << c.model << " " << c.request.xsize << "x" << c.request.ysize << " bin " << c.request.xbin;
  }
}

// At bin 2 the start and the size are both halved, for example IRONWOODC's 24 and 6252 become 12
// and 3126, and its overscan width goes from 10 to 5.
TEST(SassafrasModelsAreas, StartingAreasAndTheAreasAtEachBin) {
  struct Case {
    const char* model;
    std::vector<uint32_t> effective, overscan;              // as constructed
    std::vector<uint32_t> effective_bin2, overscan_bin2;    // after SetChipBinMode(2, 2)
  };
  const std::vector<Case> cases = {
      {"IRONWOODC", {24, 0, 6252, 4176}, {0, 0, 10, 4176}, {12, 0, 3126, 2088}, {0, 0, 5, 2088}},
      {"NEEMC", {4, 0, 6070, 4046}, {0, 0, 10, 4046}, {2, 0, 3035, 2023}, {0, 0, 5, 2023}},
      {"PAPAYA", {0, 0, 1624, 1136}, {0, 0, 10, 1136}, {0, 0, 812, 568}, {0, 0, 5, 568}},
      {"MAGNOLIA", {0, 0, 6512, 4870}, {0, 0, 10, 4870}, {0, 0, 3256, 2435}, {0, 0, 5, 2435}},
      // KITEBASE's bins: the areas stay as constructed.
      {"OSAGEVALE", {58, 92, 14246, 10656}, {0, 0, 0, 0}, {58, 92, 14246, 10656}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    // The starting areas have to be read before SetChipBinMode, which replaces them on four of the
    // five models.
    EXPECT_EQ(effective_area(*cam), c.effective);
    EXPECT_EQ(overscan_area(*cam), c.overscan);
    EXPECT_EQ(cam->SetChipBinMode(0, 2, 2), 0);
    // Checked for OSAGEVALE too: its bin mode is accepted and recorded, so its unchanged areas do
    // not come from a refused call.
    EXPECT_EQ(cam->camxbin, 2u);
    EXPECT_EQ(effective_area(*cam), c.effective_bin2);
    EXPECT_EQ(overscan_area(*cam), c.overscan_bin2);
  }
}

TEST(SassafrasModelsProfile, StartingState) {
  struct Case {
    const char* model;
    uint32_t width, height;
    // Both sides follow from one pixel pitch per model: IRONWOODC's 23.6128 / 6280 and 15.8296 /
    // 4210 are both 0.00376. A change to the image size therefore needs a matching change here.
    double chip_w, chip_h;
    // This is the member's starting value, not the answer to a capability query: PAPAYA and
    // MAGNOLIA start at 4 but answer -1 for CAM_BAYERPATTERN in sassafras_profile_test.cpp.
    uint32_t bayer;
    double offset, white_balance;
    uint32_t traffic;
  };
  const std::vector<Case> cases = {
      {"IRONWOODC", 6280, 4210, 23.6128, 15.8296, 4, 30, 10, 0},
      {"NEEMC", 6112, 4094, 36.42752, 24.40024, 4, 30, 10, 0},
      {"PAPAYA", 1624, 1136, 14.616, 10.224, 4, 30, 10, 0},
      {"MAGNOLIA", 6512, 4870, 22.4664, 16.8015, 4, 30, 10, 0},
      {"OSAGEVALE", 14304, 10748, 53.78304, 40.41248, 0, 255, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(std::vector<uint32_t>({cam->ccdimagew, cam->ccdimageh}), std::vector<uint32_t>({c.width, c.height}));
    // Compared with a tolerance so that a size computed from the pixel pitch may differ from the
    // literal in its last bits.
    EXPECT_NEAR(cam->ccdchipw, c.chip_w, 1e-9);
    EXPECT_NEAR(cam->ccdchiph, c.chip_h, 1e-9);
    EXPECT_EQ(cam->bayerpattern, c.bayer);
    EXPECT_EQ(cam->cambits, 16u);
    EXPECT_EQ(cam->camtime, 20000.0);
    EXPECT_EQ(cam->camgain, 30.0);
    EXPECT_EQ(cam->camoffset, c.offset);
    EXPECT_EQ(cam->camred2green, c.white_balance);
    EXPECT_EQ(cam->camblue2green, c.white_balance);
    EXPECT_EQ(cam->usbtraffic, c.traffic);
    EXPECT_EQ(cam->usbspeed, 0u);
    EXPECT_EQ(cam->streammode, 0);
    EXPECT_EQ(cam->bulkinep, 0x81);
    EXPECT_EQ(cam->flagquit, 1);
  }
}

TEST(SassafrasModelsProfile, Ranges) {
  struct Row {
    CONTROL_ID id;
    double min, max, step;
  };
  struct Case {
    const char* model;
    // A selection of ids, not the whole range table; an id missing from a list is simply not
    // checked for that model.
    std::vector<Row> rows;
  };
  const std::vector<Row> ironwood = {{CONTROL_GAIN, 0, 339, 1},        {CONTROL_OFFSET, 0, 255, 1},
                                     {CONTROL_WBRED, 10, 30, 1},       {CONTROL_SPEED, 0, 1, 1},
                                     {CONTROL_EXPOSETIME, 1, 3.6e9, 1}, {CONTROL_USBTRAFFIC, 0, 60, 1}};
  const std::vector<Row> papaya = {{CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBBLUE, 10, 30, 1},
                                   {CONTROL_GAMMA, 0, 2, 0.1},       {CONTROL_GAIN, 0, 703, 1},
                                   {CONTROL_OFFSET, 0, 100, 1},      {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
                                   {CONTROL_SPEED, 0, 3, 1},         {CONTROL_BITSMODE, 8, 16, 8},
                                   {CONTROL_USBTRAFFIC, 0, 60, 1},   {CONTROL_COOLTEMP, -50, 50, 0.5},
                                   {CONTROL_COOLER, -50, 50, 0.5},   {CONTROL_COOLPWM, 0, 255, 1},
                                   {CONTROL_MANUALPWM, 0, 255, 1}};
  // White balance runs from 1 to 4000 here against 10 to 30 in the two lists above, so the tables
  // cannot be merged.
  const std::vector<Row> osagevale = {{CONTROL_WBRED, 1, 4000, 1}, {CONTROL_WBGREEN, 1, 4000, 1},
                                      {CONTROL_GAIN, 0, 339, 1},   {CONTROL_OFFSET, 0, 255, 1},
                                      {CONTROL_SPEED, 0, 1, 1},    {CONTROL_COOLTEMP, -50, 50, 0.5}};
  for (const Case& c : {Case{"IRONWOODC", ironwood}, Case{"NEEMC", ironwood}, Case{"PAPAYA", papaya},
                        Case{"MAGNOLIA", papaya}, Case{"OSAGEVALE", osagevale}}) {
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    double min = 0, max = 0, step = 0;
    for (const Row& r : c.rows) {
      ASSERT_EQ(cam->GetControlMinMaxStepValue(r.id, &min, &max, &step), 0) << c.model << " " << r.id;
      // Exact equality on doubles works because both sides are expected to hold the same literals,
      // such as 0.1, with no arithmetic between them.
      EXPECT_EQ(std::vector<double>({min, max, step}), std::vector<double>({r.min, r.max, r.step}))
          << c.model << " " << r.id;
    }
    // An id without a range is reported by the return value -1, not by a range of zeros.
    EXPECT_EQ(cam->GetControlMinMaxStepValue(CONTROL_DDR, &min, &max, &step), -1) << c.model;
  }
}

TEST(SassafrasModelsProfile, ReadModesNamesAndRefusals) {
  struct Case {
    const char* model;
    // In mode order: the index is the mode number and the size is the expected count.
    std::vector<std::string> names;
    uint32_t width, height;
  };
  std::vector<std::string> osagevale;
  for (int i = 0; i < 8; ++i) osagevale.push_back("Full Frame Read Mode #" + std::to_string(i));
  const std::vector<Case> cases = {
      {"IRONWOODC", {"PhotoGraphic DSO", "High Gain Mode", "Extend Fullwell"}, 6280, 4210},
      {"NEEMC", {"LOW GAIN MODE", "HIGH GAIN MODE"}, 6112, 4094},
      {"PAPAYA", {"LOW GAIN MODE", "HIGH GAIN MODE"}, 1624, 1136},
      {"MAGNOLIA", {"LOW GAIN MODE", "HIGH GAIN MODE"}, 6512, 4870},
      {"OSAGEVALE", osagevale, 14304, 10748},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto cam = make_model(c.model);
    ASSERT_NE(cam, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(cam->GetZORVEXNumberOfReadModes(0, &count), 0);
    ASSERT_EQ(count, c.names.size());
    // The longest name, "Full Frame Read Mode #0", has 23 characters, so with its terminator it
    // fills this buffer exactly. A longer mode name needs a larger array.
    char name[24];
    for (uint32_t mode = 0; mode < count; ++mode) {
      // Filling the buffer first makes a missing terminator show up, and keeps the name of the
      // mode before from passing for this one.
      std::memset(name, 'x', sizeof name);
      ASSERT_EQ(cam->GetZORVEXReadModeName(0, mode, name), 0);
      EXPECT_STREQ(name, c.names[mode].c_str());
      uint32_t w = 0, h = 0;
      ASSERT_EQ(cam->GetZORVEXReadModeResolution(0, mode, &w, &h), 0);
      EXPECT_EQ(std::vector<uint32_t>({w, h}), std::vector<uint32_t>({c.width, c.height}));
    }
    // Selects the last mode, which is never 0 here (1, 2 or 7), so that the check after the
    // refusal can tell a kept mode from a reset one.
    EXPECT_EQ(cam->SetZORVEXReadMode(0, count - 1), 0);
    // Modes count from 0, so count is the first invalid one. The call fails but still writes a
    // placeholder name.
    EXPECT_EQ(cam->GetZORVEXReadModeName(0, count, name), -1);
    EXPECT_STREQ(name, "NON-EXIST");
    EXPECT_EQ(cam->SetZORVEXReadMode(0, count), -1);
    // 99 is no valid mode, so a getter that wrote nothing would fail the comparison.
    uint32_t mode = 99;
    cam->GetZORVEXReadMode(0, &mode);
    EXPECT_EQ(mode, count - 1) << "a refused mode leaves the mode as it was";
  }
}

// The frame's own bytes a pixel, margin 110 above 110 (else 10); the first cycle's packets
// are the level's 81920-byte packets less one.
TEST(SassafrasModelsDdr, OsageValeFillArithmetic) {
  auto cam = make_model("OSAGEVALE");
  ASSERT_NE(cam, nullptr);
  // These are the options for single frames; the streaming side of the profile is not covered by
  // this test.
  const zv::DdrReadOptions& o = cam->lowlevel_profile().single.ddr;
  struct Case {
    zv::DdrFrame frame;
    // The frame's bytes in units of 2048, rounded down: 14304 x 10840 x 2 = 310110720 bytes, and /
    // 2048 that is 151421.
    uint32_t approx;
    // The level to wait for: 4190 - 110 = 4080. One row gives only 13, which is not above 110, and
    // the target is then 10 itself, not 13 less 10.
    int32_t target;
  };
  for (const Case& c : {Case{{14304, 10840, 16}, 151421, 151311}, Case{{14304, 300, 16}, 4190, 4080},
                        Case{{14304, 300, 8}, 2095, 1985}, Case{{14304, 1, 16}, 13, 10}}) {
    EXPECT_EQ(zv::approx_ddr(c.frame, o), c.approx) << c.frame.y << " rows";
    EXPECT_EQ(zv::approx_ddr_target(zv::approx_ddr(c.frame, o), o.target_margin), c.target) << c.frame.y << " rows";
  }
  // One packet holds 81920 / 2048 = 40 units: 151311 / 40 is 3782 in whole packets, and less one
  // that is 3781.
  EXPECT_EQ(zv::ddr_packets(151311, o), 151311 * 2048 / 81920 - 1);
  // A level of 40 gives 40 pieces with none held back, unlike ddr_packets, which keeps one packet
  // in reserve.
  EXPECT_EQ(zv::ddr_pieces(40, o), 40) << "every piece the level holds";
  EXPECT_FALSE(o.head_search);
  EXPECT_EQ(o.level_format, zv::DdrLevelFormat::Units32);
}

}  // namespace
